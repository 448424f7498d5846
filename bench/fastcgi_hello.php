<?php
// The hello page of the FastCGI benchmark through PHP-FPM: the same bytes as fastcgi_hello.cpp.
header("Content-Type: text/html; charset=utf-8");
echo "<HTML><HEAD><TITLE>Hello</TITLE></HEAD><BODY>\r\n<P>Hello, world</P>\r\n</BODY></HTML>\r\n";
