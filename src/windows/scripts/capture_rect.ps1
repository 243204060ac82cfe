$b=New-Object System.Drawing.Rectangle({{x}},{{y}},{{w}},{{h}});
