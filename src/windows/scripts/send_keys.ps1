{{opening}}Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public class OxelKeys {
{{ilMembers}}
}
'@;
{{guard}}Add-Type -AssemblyName System.Windows.Forms;[System.Windows.Forms.SendKeys]::SendWait('{{keys}}');'{{acted}}'
