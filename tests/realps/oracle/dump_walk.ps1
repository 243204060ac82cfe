# The element dump as the interpreted walk did it, one TreeWalker step and
# one property read at a time: the tests hold the compiled dump to its rows.
param($targPid,$maxDepth,$maxRows)
{{opening}}
{{dpiClass}}
{{dpiAware}}
Add-Type -AssemblyName 'UIAutomationClient','UIAutomationTypes';
$root=[System.Windows.Automation.AutomationElement]::RootElement;
$cond=New-Object System.Windows.Automation.PropertyCondition([System.Windows.Automation.AutomationElement]::ProcessIdProperty,[int]$targPid);
$wins=$root.FindAll([System.Windows.Automation.TreeScope]::Children,$cond);
$walker=[System.Windows.Automation.TreeWalker]::ControlViewWalker;
function Clean($s){if($null -eq $s){return ''};$t=[string]$s;$m={{maxUnits}};if($t.Length -gt $m){$n=$m;if([char]::IsHighSurrogate($t[$m-1])){$n=$m-1};$t=$t.Substring(0,$n)};return ($t -replace '[|\r\n\t]',' ').TrimEnd(' ')}
function Rc($r){if($r.IsEmpty){return '0|0|0|0'};try{return "$([int]$r.X)|$([int]$r.Y)|$([int]$r.Width)|$([int]$r.Height)"}catch{return '0|0|0|0'}}
function RoleOf($c){return ($c.ControlType.ProgrammaticName -replace '^ControlType\.','')}
$maxD=[int]$maxDepth;$cap=[int]$maxRows;$script:n=0;
function St($e,$c){$s='';$q=$null;if($e.TryGetCurrentPattern([System.Windows.Automation.TogglePattern]::Pattern,[ref]$q)){$t=[int]$q.Current.ToggleState;if($t -eq 1){$s+='{{stateOn}}'}elseif($t -eq 0){$s+='{{stateOff}}'}elseif($t -eq 2){$s+='{{stateMixed}}'}};$q=$null;if($e.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern,[ref]$q) -and $q.Current.IsSelected){$s+='{{stateSelected}}'};$q=$null;if($e.TryGetCurrentPattern([System.Windows.Automation.ExpandCollapsePattern]::Pattern,[ref]$q)){$x=[int]$q.Current.ExpandCollapseState;if($x -eq 1 -or $x -eq 2){$s+='{{stateExpanded}}'}elseif($x -eq 0){$s+='{{stateCollapsed}}'}};if($c.HasKeyboardFocus){$s+='{{stateFocused}}'};$s}
function Row($e,$d,$p){$c=$e.Current;$v='';$vp=$null;if(-not $c.IsPassword -and $e.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern,[ref]$vp)){$v=$vp.Current.Value};$r="$d|$p|$(RoleOf $c)|$(Clean $c.Name)|$(Clean $v)|$(Clean $c.HelpText)|$(Rc $c.BoundingRectangle)|$([int]$c.IsEnabled)";$st='';try{$st=St $e $c}catch{};if($st){$r+="||$st"};$r}
function Dump($e,$d,$p){if($script:n -ge $cap){return};$row=$null;try{$row=Row $e $d $p}catch{return};$row;$script:n++;if($d -ge $maxD){return};$k=1;$ch=$null;try{$ch=$walker.GetFirstChild($e)}catch{};while($null -ne $ch -and $script:n -lt $cap){Dump $ch ($d+1) "$p.$k";$k++;$nx=$null;try{$nx=$walker.GetNextSibling($ch)}catch{};$ch=$nx}}
if($wins.Count -eq 0){[Console]::Error.Write('ERR_NOWIN');exit 3}
$o=0;foreach($w in $wins){$o++;$c=$w.Current;"0|$o|Window|$(Clean $c.Name)|||$(Rc $c.BoundingRectangle)|$([int]$c.IsEnabled)|$($c.NativeWindowHandle)";$script:n++;Dump $w 1 "$o"}
