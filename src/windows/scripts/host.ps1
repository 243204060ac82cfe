try{[Console]::OutputEncoding=[System.Text.Encoding]::UTF8}catch{};
$oxelIn=[Console]::In;
$oxelUtf8=New-Object System.Text.UTF8Encoding($false);
$oxelTypes=New-Object 'System.Collections.Generic.HashSet[string]';
function global:Add-Type{param([string]$TypeDefinition,[string[]]$AssemblyName,[string[]]$ReferencedAssemblies)
if($AssemblyName){Microsoft.PowerShell.Utility\Add-Type -AssemblyName $AssemblyName}
if($TypeDefinition -and -not $oxelTypes.Contains($TypeDefinition)){$oxelRefs=@{};if($ReferencedAssemblies){$oxelRefs.ReferencedAssemblies=$ReferencedAssemblies};Microsoft.PowerShell.Utility\Add-Type -TypeDefinition $TypeDefinition @oxelRefs;[void]$oxelTypes.Add($TypeDefinition)}}
{{dpiClass}}
{{dpiAware}}
while($null -ne ($oxelLine=$oxelIn.ReadLine())){
$oxelF=$oxelLine.Split("`t");
$oxelPath=$oxelUtf8.GetString([Convert]::FromBase64String($oxelF[1]));
$oxelArgs=@($oxelF|Select-Object -Skip 2|ForEach-Object{$oxelUtf8.GetString([Convert]::FromBase64String($_))});
$global:LASTEXITCODE=0;
$oxelCode=0;
try{& $oxelPath @oxelArgs|Out-Default;if($LASTEXITCODE){$oxelCode=$LASTEXITCODE}}
catch{[Console]::Error.Write(($_|Out-String));$oxelCode=1}
[Console]::Out.WriteLine("`n$($oxelF[0]) $oxelCode $([Diagnostics.Process]::GetCurrentProcess().WorkingSet64)")
}
