param($targPid)
{{opening}}
{{dpiClass}}
{{dpiAware}}
{{uiaOpening}}
$i=0;foreach($w in $wins){$c=$w.Current;"$($c.NativeWindowHandle)|$(Clean $c.Name)|$(Rc $c.BoundingRectangle)|$(if($i -eq 0){'1'}else{'0'})";$i++}

