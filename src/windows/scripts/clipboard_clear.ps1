{{opening}}Add-Type -AssemblyName System.Windows.Forms;[System.Windows.Forms.Clipboard]::Clear();'{{acted}}'
