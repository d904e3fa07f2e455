program Project1;

{$mode objfpc}{$H+}

uses
  Forms, MainForm;

{$I strings.inc}

begin
  Application.Title := rsTitle;
  Application.Run;
end.
