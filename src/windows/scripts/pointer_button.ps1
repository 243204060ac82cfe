[OxelU]::mouse_event({{flag}},0,0,0,[UIntPtr]::Zero);
