unit Nested;

{$mode objfpc}{$H+}

interface

implementation

{ Kept for later:
  procedure Greet;
  begin
    { say hello }
    WriteLn('Hello from a comment');
  end;
}

const
  Title = 'Nested comments';

end.
