s := 'a' + 'b'. 'lone' resourcestring r = 'v';
