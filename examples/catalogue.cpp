// Lists a product catalogue from an SQLite database, ten rows a page, with rows out of stock
// marked in colour.
#include <orvanta/Orvanta.hpp>
#include <orvanta/SQLiteQuery.hpp>

using namespace Orvanta;

class TCatalogue : public TDataModule {
 public:
  TSQLiteQuery* Products = new TSQLiteQuery(this);
  THttpDBGrid* Grid = new THttpDBGrid(this);
  static constexpr int PageSize = 10;

  explicit TCatalogue(TComponent* AOwner) : TDataModule(AOwner) {
    // The database file lies beside the program.
    Products->DatabaseName = ExtractFilePath(ExeOrDllPath()) + "catalogue.db";
    Products->SQL.SetText("SELECT name, category, price, stock, added FROM products ORDER BY id");
    Grid->SetDataSet(Products);
    Grid->BGColor = RGB(0xF4, 0xF4, 0xEE);
    Grid->Header()->BGColor = RGB(0x33, 0x55, 0x77);
    Grid->Header()->TextColor = RGB(255, 255, 255);
    Grid->Header()->Bold = true;
    Grid->Title()->Caption = "Products";
    Grid->Style()->CellPadding = true;
    Grid->Style()->CellPaddingWidth = 4;
    Grid->Content()->RecordNumber = true;
    Grid->Content()->MaxRows = PageSize;
    Grid->OnCustomiseRow = [this](TObject*, TColor& Text, TColor& Background) {
      if (Products->FieldByName("stock")->AsLargeInt() == 0) {
        Text = RGB(0x99, 0, 0);
        Background = RGB(0xFF, 0xE0, 0xE0);
      }
    };
  }

  void ShowPage(TObject*) {
    Products->Open();
    Products->FieldByName("price")->SetDisplayLabel("Price");
    dynamic_cast<TNumericField*>(Products->FieldByName("price"))->DisplayFormat = "#,##0.00";
    dynamic_cast<TDateTimeField*>(Products->FieldByName("added"))->DisplayFormat = "dd/mm/yyyy";
    const int Total = Products->RecordCount();
    int Start = StrToIntDef(FormVar("start", "1"), 1);
    if (Start < 1 || Start > Total) Start = 1;
    Grid->Content()->StartRow = Start;

    PutLine("<HTML><HEAD><TITLE>Orvanta catalogue</TITLE></HEAD><BODY>");
    PutLine("<H1>Catalogue</H1><P>Rows " + IntToStr(Start) + " to " +
            IntToStr(std::min(Start + PageSize - 1, Total)) + " of " + IntToStr(Total) + "</P>");
    Grid->Put();
    const std::string Self = EncodeSpecChar(ScriptName());
    if (Start > 1)
      PutLine("<A HREF=\"" + Self + "?start=" + IntToStr(std::max(1, Start - PageSize)) +
              "\">Previous page</A>");
    if (Start + PageSize <= Total)
      PutLine("<A HREF=\"" + Self + "?start=" + IntToStr(Start + PageSize) + "\">Next page</A>");
    PutLine("</BODY></HTML>");
  }
};

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Catalogue = Application->CreateForm<TCatalogue>();
  TCGIStdEngine::CreateEngine(
      Catalogue, nullptr, [Catalogue](TObject* Sender) { Catalogue->ShowPage(Sender); }, nullptr,
      nullptr, true, "text/html", true, 10000, "", "", false, /*BufferedOutput=*/true, true,
      NormalMode, false);
  Application->Run();
}
