{{opening}}Set-Clipboard -Value '{{text}}';'{{acted}}'
