param($targPid,$path,$wantRole,$wantTitle,$action,$pressOrder,$value)
{{opening}}
$wantTitle=$wantTitle.Substring(1);{{readValue}}
{{dpiClass}}
{{dpiAware}}
{{uiaOpening}}
{{uiaClass}}
function Fail($t,$code){[Console]::Error.Write($t);exit $code}
if($wins.Count -eq 0){Fail 'ERR_NOPROC' 3}
$segs=$path.Split('.');$k=0;
if(-not [int]::TryParse($segs[0],[ref]$k) -or $k -lt 1 -or $k -gt $wins.Count){Fail 'ERR_CHANGED element gone' 4}
$e=$wins[$k-1];
for($s=1;$s -lt $segs.Length;$s++){$k=0;if(-not [int]::TryParse($segs[$s],[ref]$k) -or $k -lt 1){Fail 'ERR_CHANGED element gone' 4};$ch=[OxelUia]::Child($e,$k);if($null -eq $ch){Fail 'ERR_CHANGED element gone' 4};$e=$ch}
$c=$e.Current;$role=RoleOf $c;
if(($segs.Length -gt 1 -or $wantRole -cne 'Window') -and $role -ne $wantRole){Fail "ERR_CHANGED role=$role" 4}
$name=Clean $c.Name;
if($wantTitle -ne '' -and $name -ne $wantTitle){Fail "ERR_CHANGED name=$name" 4}
function Centre($tag){$r=$c.BoundingRectangle;if($null -eq $r){Fail 'ERR_CHANGED element gone' 4};if($r.IsEmpty){Fail 'ERR_NORECT element has no rectangle' 8};"$tag$([int]($r.X+$r.Width/2)),$([int]($r.Y+$r.Height/2))";exit 0}
if($action -cne '{{opLocate}}'){{{guard}}}
if($action -ceq '{{opPress}}'){$ways=@{Invoke=[System.Windows.Automation.InvokePattern]::Pattern;Toggle=[System.Windows.Automation.TogglePattern]::Pattern;Select=[System.Windows.Automation.SelectionItemPattern]::Pattern;Expand=[System.Windows.Automation.ExpandCollapsePattern]::Pattern};foreach($how in $pressOrder.Split(',')){if(-not $ways.ContainsKey($how)){Fail "ERR_BADACTION press=$how" 6};$p=$null;if($e.TryGetCurrentPattern($ways[$how],[ref]$p)){try{$p.$how()}catch{Fail "ERR_ACTIONFAILED $($_.Exception.Message)" 7};'{{acted}}';'{{pressed}}';exit 0}};'{{acted}}';Centre '{{clickAt}}'}
if($action -ceq '{{opSetValue}}'){$p=$null;if(-not $e.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern,[ref]$p)){Fail 'ERR_NOACTION no value pattern' 5};try{$p.SetValue($value)}catch{Fail "ERR_ACTIONFAILED $($_.Exception.Message)" 7};'{{acted}}';$back=$null;if(-not $c.IsPassword){try{$back=$p.Current.Value}catch{$back=$null}};if($null -eq $back){'{{unreadable}}'}else{'{{readBack}}'+[Convert]::ToBase64String([System.Text.Encoding]::UTF8.GetBytes([string]$back))};exit 0}
if($action -ceq '{{opLocate}}'){Centre ''}
Fail 'ERR_BADACTION' 6
