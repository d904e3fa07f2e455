unit U; const Sep = ', '; CRLF = #13#10;
begin S := 'a' + Sep + 'b'#13 + LineEnding; T := X.Sep 'c' // c
 + 'd'; end.