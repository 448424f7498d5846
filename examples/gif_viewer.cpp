// Shows a GIF file in a window, animated as the file says.
//
//   gif_viewer FILE [--center | --stretch | --tile] [--size WIDTHxHEIGHT] [--background RRGGBB]
//              [--hold-after TICKS]
//
// The window takes the picture's size unless --size says otherwise; the picture is drawn over
// the background colour (grey by default) where it is transparent. With --hold-after the
// viewer stops after that many animation ticks, prints "shown N" (the frame on the screen)
// and keeps the window as it is until its standard input ends: a screenshot then shows a known
// moment of the animation.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <orvanta/HGIFImage.hpp>
#include <orvanta/Orvanta.hpp>
#include <orvanta/X11Window.hpp>

using namespace Orvanta;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: gif_viewer FILE [--center | --stretch | --tile] [--size WxH] "
               "[--background RRGGBB] [--hold-after TICKS]\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  if (argc < 2) return Usage();
  std::string File = argv[1];
  bool Center = false, Stretch = false, Tile = false;
  int Width = 0, Height = 0, HoldAfter = 0;
  unsigned Background = 0xC0C0C0;
  for (int I = 2; I < argc; ++I) {
    const std::string Arg = argv[I];
    const bool HasValue = I + 1 < argc;
    if (Arg == "--center") {
      Center = true;
    } else if (Arg == "--stretch") {
      Stretch = true;
    } else if (Arg == "--tile") {
      Tile = true;
    } else if (Arg == "--size" && HasValue &&
               std::sscanf(argv[++I], "%dx%d", &Width, &Height) == 2 && Width > 0 && Height > 0) {
    } else if (Arg == "--background" && HasValue &&
               std::sscanf(argv[++I], "%x", &Background) == 1) {
    } else if (Arg == "--hold-after" && HasValue && (HoldAfter = std::atoi(argv[++I])) > 0) {
    } else {
      return Usage();
    }
  }

  TGIFImage Image(nullptr);
  try {
    if (!Image.LoadFromFile(File)) {
      std::fprintf(stderr, "gif_viewer: %s: no such file\n", File.c_str());
      return 1;
    }
  } catch (const EAbort&) {
    std::fprintf(stderr, "gif_viewer: %s: not a GIF picture\n", File.c_str());
    return 1;
  }
  if (Width == 0) Width = Image.ImageWidth(), Height = Image.ImageHeight();
  try {
    TX11Window Window(Width, Height,
                      RGB(static_cast<uint8_t>(Background >> 16),
                          static_cast<uint8_t>(Background >> 8), static_cast<uint8_t>(Background)),
                      "gif_viewer: " + File);
    Image.SetBounds(0, 0, Width, Height);
    Image.SetCenter(Center);
    Image.SetStretch(Stretch);
    Image.SetTile(Tile);
    Window.AddControl(&Image);
    Window.OnClose = [] { Application->Terminate(); };
    int Ticks = 0, Drawing = 1;
    Image.OnChanging = [&](TObject*) { Drawing = Image.CurrentFrame(); };
    Image.OnChange = [&](TObject*) {
      if (HoldAfter == 0 || ++Ticks < HoldAfter) return;
      Window.PaintNow();
      std::printf("shown %d\n", Drawing);
      std::fflush(stdout);
      char Buffer[64];
      while (read(STDIN_FILENO, Buffer, sizeof Buffer) > 0) {
      }
      std::exit(0);
    };
    Image.SetAnimate(true);
    Window.Show();
    Application->Run();
  } catch (const Exception& E) {
    std::fprintf(stderr, "gif_viewer: %s\n", E.Message.c_str());
    return 1;
  }
  return 0;
}
