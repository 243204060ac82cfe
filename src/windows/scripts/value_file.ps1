$value=[System.IO.File]::ReadAllText($value.Substring(1),(New-Object System.Text.UTF8Encoding($false)));
