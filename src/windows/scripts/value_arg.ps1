$value=$value.Substring(1);
