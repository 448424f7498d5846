// Lists a product catalogue from an SQLite database, ten rows a page, with rows out of stock
// marked in colour and a list of categories (filled from the database) to choose from.
#include <orvanta/Orvanta.hpp>
#include <orvanta/SQLiteQuery.hpp>

using namespace Orvanta;

class TCatalogue : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  TSQLiteQuery* Products = new TSQLiteQuery(this);
  THttpDBGrid* Grid = new THttpDBGrid(this);
  TSQLiteQuery* Categories = new TSQLiteQuery(this);
  TDataSource* CategorySource = new TDataSource(this);
  THttpDBSelect* CategoryList = new THttpDBSelect(this);
  static constexpr int PageSize = 10;

  explicit TCatalogue(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = [this](TObject* Sender) { ShowPage(Sender); };
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->BufferedOutput = true;
    // The database file lies beside the program.
    Products->DatabaseName = ExtractFilePath(ExeOrDllPath()) + "catalogue.db";
    Categories->DatabaseName = Products->DatabaseName;
    Categories->SQL.SetText("SELECT DISTINCT category FROM products ORDER BY category");
    CategorySource->SetDataSet(Categories);
    // The list remembers the category the visitor chose; its first item shows them all.
    CategoryList->VariableName = "category";
    CategoryList->SetDataSource(CategorySource);
    CategoryList->SetDataField("category");
    CategoryList->Items()->Add("|All categories");
    CategoryList->AutoRemember = true;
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
    // The chosen category goes into the statement as a quoted literal, its quotes doubled.
    std::string Category = FormVar("category");
    std::string Filter;
    if (!Category.empty()) {
      std::string Quoted;
      for (char C : Category) Quoted += C == '\'' ? std::string("''") : std::string(1, C);
      Filter = " WHERE category = '" + Quoted + "'";
    }
    Products->SQL.SetText("SELECT name, category, price, stock, added FROM products" + Filter +
                          " ORDER BY id");
    Products->Open();
    Categories->Open();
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
    const std::string Self = EncodeSpecChar(ScriptName());
    PutLine("<FORM METHOD=\"GET\" ACTION=\"" + Self + "\">Show ");
    CategoryList->Put();
    PutLine("<INPUT TYPE=SUBMIT VALUE=\"Show\"></FORM>");
    Grid->Put();
    const std::string Paging = Self + "?category=" + URLEncode(Category) + "&amp;start=";
    if (Start > 1)
      PutLine("<A HREF=\"" + Paging + IntToStr(std::max(1, Start - PageSize)) +
              "\">Previous page</A>");
    if (Start + PageSize <= Total)
      PutLine("<A HREF=\"" + Paging + IntToStr(Start + PageSize) + "\">Next page</A>");
    PutLine("</BODY></HTML>");
  }
};

// Served as a CGI or FastCGI program, or as a shared object by the ISAPI or NSAPI host.
ORVANTA_APPLICATION(TCatalogue);
