unit Greeting;

{ Texts shown to the user. A 'quoted' word inside a brace comment is no literal. }

interface

function Welcome(const Name: string): string;

implementation

const
  Title = 'Quarrin demo';
  Prompt = 'What''s your name?';   // a doubled apostrophe is one apostrophe

function Welcome(const Name: string): string;
begin
  (* a comment, as in braces: don't count 'this' *)
  Result := 'Hello, ' + Name + '!';
end;

end.
