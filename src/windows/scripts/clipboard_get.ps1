{{opening}}Get-Clipboard
