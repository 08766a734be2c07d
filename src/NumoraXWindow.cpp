// Numora: an esoteric calculator for X11.
#include "forms/application.hpp"
#include "identity.hpp"
#include "unit1.hpp"

int main(int argc, char* argv[]) {
  using numora::forms::Application;
  Application().SetTitle(numora::kApplicationTitle);
  Application().Initialize(argc, argv, numora::kMainIconResource);
  Application().CreateForm<numora::TForm1>();
  Application().Run();
  return 0;
}
