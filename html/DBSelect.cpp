/*
 * Writes a selection list whose options are the fixed items followed by the display text of one
 * field in every record of the data source's dataset. The data source is held as a reference and
 * is cleared through Notification. PutAs remembers the cursor with a bookmark and returns it there
 * whether the list ends normally or by exception.
 */
#include "DBSelect.hpp"

#include "DBGrid.hpp"

namespace Orvanta {

void THttpDBSelect::SetDataSource(TDataSource* Value) {
  SetReference(FDataLink.DataSource, Value);
}

void THttpDBSelect::Notification(TComponent* AComponent, TOperation Operation) {
  THttpSelect::Notification(AComponent, Operation);
  ClearReference(FDataLink.DataSource, AComponent, Operation);
}

void THttpDBSelect::PutAs(const std::string& Variable) {
  RequireCurrentHttpEngine(Name());
  if (FDataLink.DataSource == nullptr) throw Exception(Name() + ": No datasource Assigned");
  TDataSet* Data = FDataLink.DataSource->DataSet();
  if (Data == nullptr) throw Exception(FDataLink.DataSource->Name() + ": No dataset Assigned");
  // Taken only after all three checks pass, so a raised check leaves no bookmark to free.
  TBookmark Mark = Data->GetBookmark();
  try {
    const std::unique_ptr<TStringList> Remembered = StartSelectAs(Variable);
    for (int I = 0; I < Items()->Count(); ++I) PutOption(Items()->Strings(I), Remembered.get());
    // A field name that matches no field writes only the fixed items.
    if (TField* Field = Data->FindField(FDataLink.FieldName)) {
      for (Data->First(); !Data->Eof(); Data->Next())
        PutOption(FieldDisplayText(Field), Remembered.get());
    }
    EndSelect();
  } catch (...) {
    // The cursor goes back and the bookmark is freed before rethrowing; tags already written stay
    // written.
    Data->GotoBookmark(Mark);
    Data->FreeBookmark(Mark);
    throw;
  }
  Data->GotoBookmark(Mark);
  Data->FreeBookmark(Mark);
}

}  // namespace Orvanta
