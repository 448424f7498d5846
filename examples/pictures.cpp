// A page with two pictures drawn for every request: a chart sent as a GIF by a chart
// component, and a photo-like landscape sent as a JPEG. The page and both pictures come from
// this one program; "?image=chart" and "?image=photo" choose a picture.
#include <orvanta/HTeeCh.hpp>
#include <orvanta/Orvanta.hpp>

#include <algorithm>
#include <cmath>
#include <random>

using namespace Orvanta;

namespace {
// Numbers that change with every request, so that each visit shows a new chart.
std::mt19937& Random() {
  static std::mt19937 Generator(std::random_device{}());
  return Generator;
}

void SendChart() {
  TChart Chart(nullptr);
  Chart.Width = 480;
  Chart.Height = 300;
  std::uniform_int_distribution<int> Value(20, 200);
  if (FormVar("kind") == "pie") {
    Chart.Title = "Orders by region";
    TChartSeries& Share = Chart.AddSeries(skPie, "Orders", clRed);
    for (const char* Region : {"North", "South", "East", "West", "Online"}) {
      Share.Add(Value(Random()), Region);
    }
  } else {
    Chart.Title = "Visits and orders this week";
    TChartSeries& Visits = Chart.AddSeries(skBar, "Visits", TChart::StandardColor(1));
    TChartSeries& Orders = Chart.AddSeries(skLine, "Orders", TChart::StandardColor(0));
    for (const char* Day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
      const int Seen = Value(Random());
      Visits.Add(Seen, Day);
      Orders.Add(Seen / 4 + Value(Random()) / 10, Day);
    }
  }
  THttpTeeChart Image(nullptr);
  Image.SetName("ChartImage");
  Image.SetChart(&Chart);
  Image.ChartFormat = GifFormat;
  Image.Put();
}

// A landscape at dusk: sky fading from blue to orange, a sun, hills with grass and a lake.
// Thousands of colours: a picture for JPEG, not for GIF.
void SendPhoto() {
  const int Width = 480;
  const int Height = 300;
  TBitmap Photo(Width, Height);
  std::uniform_real_distribution<double> Unit(0, 1);
  const double SunX = 80 + Unit(Random()) * 320;
  const double SunY = 70 + Unit(Random()) * 60;
  const double Phase = Unit(Random()) * 6.28;
  std::normal_distribution<double> Grain(0, 6);
  for (int Y = 0; Y < Height; ++Y) {
    TPixel* Row = Photo.ScanLine(Y);
    for (int X = 0; X < Width; ++X) {
      const double T = static_cast<double>(Y) / Height;
      double R = 40 + 200 * T, G = 90 + 80 * T, B = 200 - 120 * T;  // sky
      const double Sun = std::hypot(X - SunX, Y - SunY);
      if (Sun < 28) {
        R = 255, G = 230, B = 150;
      } else if (Sun < 90) {  // glow around the sun
        const double Glow = (90 - Sun) / 90;
        R += (255 - R) * Glow * 0.6, G += (200 - G) * Glow * 0.4;
      }
      const double Hill = 190 + 25 * std::sin(X * 0.013 + Phase) + 12 * std::sin(X * 0.05);
      if (Y > Hill) {  // grass, darker further down
        const double Depth = (Y - Hill) / (Height - Hill + 1);
        R = 50 - 30 * Depth, G = 120 - 50 * Depth, B = 40 - 20 * Depth;
      }
      if (Y > 250 && X > 140 && X < 380 && std::hypot((X - 260) / 120.0, (Y - 275) / 25.0) < 1) {
        R = 60 + 0.3 * R, G = 100 + 0.3 * G, B = 170;  // the lake mirrors the sky a little
      }
      auto Channel = [&](double V) {
        return static_cast<TPixel>(std::clamp(V + Grain(Random()), 0.0, 255.0));
      };
      Row[X] = (Channel(R) << 16) | (Channel(G) << 8) | Channel(B);
    }
  }
  JPegOptions.Quality = static_cast<TJPEGQualityRange>(StrToIntDef(FormVar("quality", "85"), 85));
  JPegOptions.ProgressiveEncoding = true;
  PutBmpAsJpeg(&Photo);
}

void HandleRequest(TObject*) {
  const std::string Image = FormVar("image");
  if (Image == "chart") return SendChart();
  if (Image == "photo") return SendPhoto();
  const std::string Self = EncodeSpecChar(ScriptName());
  const std::string Kind = FormVar("kind") == "pie" ? "pie" : "bars";
  PutLine("<HTML><HEAD><TITLE>Orvanta pictures</TITLE></HEAD><BODY>");
  PutLine("<H1>Pictures drawn for this request</H1>");
  PutLine("<P>A chart sent as a GIF (" + std::string(Kind == "pie" ? "pie" : "bars and a line") +
          "):</P>");
  PutLine("<P><IMG SRC=\"" + Self + "?image=chart&amp;kind=" + Kind +
          "\" WIDTH=480 HEIGHT=300 ALT=\"chart\"></P>");
  PutLine("<P><A HREF=\"" + Self + "?kind=" + (Kind == "pie" ? "bars" : "pie") +
          "\">Show the other kind of chart</A></P>");
  PutLine("<P>A landscape sent as a progressive JPEG:</P>");
  PutLine("<P><IMG SRC=\"" + Self + "?image=photo\" WIDTH=480 HEIGHT=300 ALT=\"landscape\"></P>");
  PutLine("<P><A HREF=\"" + Self + "?kind=" + Kind + "\">Draw both again</A></P>");
  PutLine("</BODY></HTML>");
}
}  // namespace

class TPicturesModule : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  explicit TPicturesModule(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = HandleRequest;
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->NoCache = true;
  }
};

// Served as a CGI or FastCGI program, or as a shared object by the ISAPI or NSAPI host.
ORVANTA_APPLICATION(TPicturesModule);
