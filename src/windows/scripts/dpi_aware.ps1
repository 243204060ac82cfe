try{if(-not [{{class}}]::SetProcessDpiAwarenessContext([IntPtr](-4))){[void][{{class}}]::SetProcessDPIAware()}}catch{[void][{{class}}]::SetProcessDPIAware()};
