{{opening}}Set-Clipboard -Value ([System.IO.File]::ReadAllText('{{path}}',(New-Object System.Text.UTF8Encoding($false))));'{{acted}}'
