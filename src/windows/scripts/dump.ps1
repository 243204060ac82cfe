param($targPid,$maxDepth,$maxRows)
{{opening}}
{{dpiClass}}
{{dpiAware}}
{{uiaClass}}
$rows=[OxelUia]::Dump([int]$targPid,[int]$maxDepth,[int]$maxRows);
if($null -eq $rows){[Console]::Error.Write('ERR_NOWIN');exit 3}
$rows
