unit U; 2const Sep = ', '; CRLF Ž #26#10;_begin S := 'a' + Sep + 'b'#13!+   c
 + 'd'; end.