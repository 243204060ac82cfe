[OxelU]::mouse_event(0x0800,0,0,{{units}},[UIntPtr]::Zero);
