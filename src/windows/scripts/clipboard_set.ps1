{{opening}}Set-Clipboard -Value '{{text}}'
