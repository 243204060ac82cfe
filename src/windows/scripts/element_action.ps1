param($targPid,$path,$wantRole,$wantTitle,$action,$value)
{{opening}}
$wantTitle=$wantTitle.Substring(1);{{readValue}}
{{dpiClass}}
{{dpiAware}}
{{uiaOpening}}
function Fail($t,$code){[Console]::Error.Write($t);exit $code}
if($wins.Count -eq 0){Fail 'ERR_NOPROC' 3}
$segs=$path.Split('.');$k=0;
if(-not [int]::TryParse($segs[0],[ref]$k) -or $k -lt 1 -or $k -gt $wins.Count){Fail 'ERR_CHANGED element gone' 4}
$e=$wins[$k-1];
for($s=1;$s -lt $segs.Length;$s++){$k=0;if(-not [int]::TryParse($segs[$s],[ref]$k) -or $k -lt 1){Fail 'ERR_CHANGED element gone' 4};$ch=$null;try{$ch=$walker.GetFirstChild($e);for($j=1;$j -lt $k -and $null -ne $ch;$j++){$ch=$walker.GetNextSibling($ch)}}catch{$ch=$null};if($null -eq $ch){Fail 'ERR_CHANGED element gone' 4};$e=$ch}
$c=$e.Current;$role=RoleOf $c;
if(($segs.Length -gt 1 -or $wantRole -cne 'Window') -and $role -ne $wantRole){Fail "ERR_CHANGED role=$role" 4}
$name=Clean $c.Name;
if($wantTitle -ne '' -and $name -ne $wantTitle){Fail "ERR_CHANGED name=$name" 4}
if($action -ceq 'press'){$p=$null;$how='';if($e.TryGetCurrentPattern([System.Windows.Automation.InvokePattern]::Pattern,[ref]$p)){$how='Invoke'}elseif($e.TryGetCurrentPattern([System.Windows.Automation.TogglePattern]::Pattern,[ref]$p)){$how='Toggle'}elseif($e.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern,[ref]$p)){$how='Select'}elseif($e.TryGetCurrentPattern([System.Windows.Automation.ExpandCollapsePattern]::Pattern,[ref]$p)){$how='Expand'};if($how -eq ''){Fail 'ERR_NOACTION no pattern' 5};try{$p.$how()}catch{Fail "ERR_ACTIONFAILED $($_.Exception.Message)" 7};'pressed';exit 0}
if($action -ceq 'set_value'){$p=$null;if(-not $e.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern,[ref]$p)){Fail 'ERR_NOACTION no value pattern' 5};try{$p.SetValue($value)}catch{Fail "ERR_ACTIONFAILED $($_.Exception.Message)" 7};'set';exit 0}
if($action -ceq 'locate'){$r=$c.BoundingRectangle;if($null -eq $r){Fail 'ERR_CHANGED element gone' 4};if($r.IsEmpty){Fail 'ERR_NORECT element has no rectangle' 8};"$([int]($r.X+$r.Width/2)),$([int]($r.Y+$r.Height/2))";exit 0}
Fail 'ERR_BADACTION' 6

