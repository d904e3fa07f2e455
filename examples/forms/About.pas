unit About;

interface

implementation

/* a C-style comment with 'no literal' in it */
const
  Copyright = 'Copyright 2026
Quarrin developers';
  Version = '1.0';

end.
