Start-Sleep -Milliseconds {{ms}};
