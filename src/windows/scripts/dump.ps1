param($targPid,$maxDepth,$maxRows)
{{opening}}
{{dpiClass}}
{{dpiAware}}
{{uiaOpening}}
$maxD=[int]$maxDepth;$cap=[int]$maxRows;$script:n=0;
function Row($e,$d,$p){$c=$e.Current;$v='';$vp=$null;if(-not $c.IsPassword -and $e.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern,[ref]$vp)){$v=$vp.Current.Value};"$d|$p|$(RoleOf $c)|$(Clean $c.Name)|$(Clean $v)|$(Clean $c.HelpText)|$(Rc $c.BoundingRectangle)|$([int]$c.IsEnabled)"}
function Dump($e,$d,$p){if($script:n -ge $cap){return};$row=$null;try{$row=Row $e $d $p}catch{return};$row;$script:n++;if($d -ge $maxD){return};$k=1;$ch=$null;try{$ch=$walker.GetFirstChild($e)}catch{};while($null -ne $ch -and $script:n -lt $cap){Dump $ch ($d+1) "$p.$k";$k++;$nx=$null;try{$nx=$walker.GetNextSibling($ch)}catch{};$ch=$nx}}
if($wins.Count -eq 0){[Console]::Error.Write('ERR_NOWIN');exit 3}
$o=0;foreach($w in $wins){$o++;$c=$w.Current;"0|$o|Window|$(Clean $c.Name)|||$(Rc $c.BoundingRectangle)|$([int]$c.IsEnabled)|$($c.NativeWindowHandle)";$script:n++;Dump $w 1 "$o"}

