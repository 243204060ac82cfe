[OxelU]::SetCursorPos({{x}},{{y}});
