// Numora: an esoteric calculator for X11.
#include "forms/application.hpp"
#include "identity.hpp"
#include "unit1.hpp"
#include "unit2.hpp"

int main(int argc, char* argv[]) {
  using numora::forms::Application;
  Application().SetTitle(numora::kApplicationTitle);
  Application().Initialize(argc, argv, numora::kMainIconResource);
  Application().CreateForm<numora::TForm1>();
  Application().CreateForm<numora::TForm2>();  // hidden until the Info button asks for it
  Application().Run();
  return 0;
}
