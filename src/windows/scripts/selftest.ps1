param($probe)
"selftest leak [$oxelSelfTestLeak] eap $ErrorActionPreference"
[Console]::Error.WriteLine('selftest stderr')
'selftest stdout'
$probe
Add-Type -TypeDefinition 'public static class OxelSelfTest { public static int Twice(int x) { return 2 * x; } }'
"twice $([OxelSelfTest]::Twice(21))"
if([Environment]::OSVersion.Platform -eq 'Win32NT'){"apartment $([Threading.Thread]::CurrentThread.GetApartmentState())"}else{'apartment none'}
$oxelSelfTestLeak='leaked';$ErrorActionPreference='Stop'
exit 7
