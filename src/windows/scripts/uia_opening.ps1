Add-Type -AssemblyName 'UIAutomationClient','UIAutomationTypes';
$root=[System.Windows.Automation.AutomationElement]::RootElement;
$cond=New-Object System.Windows.Automation.PropertyCondition([System.Windows.Automation.AutomationElement]::ProcessIdProperty,[int]$targPid);
$wins=$root.FindAll([System.Windows.Automation.TreeScope]::Children,$cond);
function Clean($s){if($null -eq $s){return ''};$t=[string]$s;$m={{maxUnits}};if($t.Length -gt $m){$n=$m;if([char]::IsHighSurrogate($t[$m-1])){$n=$m-1};$t=$t.Substring(0,$n)};return ($t -replace '[|\r\n\t]',' ').TrimEnd(' ')}
function Rc($r){if($r.IsEmpty){return '0|0|0|0'};try{return "$([int]$r.X)|$([int]$r.Y)|$([int]$r.Width)|$([int]$r.Height)"}catch{return '0|0|0|0'}}
function RoleOf($c){return ($c.ControlType.ProgrammaticName -replace '^ControlType\.','')}
