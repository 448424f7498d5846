// THttpDBSelect: a selection list whose options are the fixed items and then one field's
// value for every record of a dataset, reached through a data source. Everything else
// (pre-selection, remembering, reading back) is the selection list's.
#pragma once

#include <string>

#include "../framework/DB.hpp"
#include "FormInputs.hpp"

namespace Orvanta {

class THttpDBSelect : public THttpSelect {
 public:
  explicit THttpDBSelect(TComponent* AOwner) : THttpSelect(AOwner) {}

  TDataSource* DataSource() const { return FDataLink.DataSource; }
  // A reference; cleared when the data source goes away.
  void SetDataSource(TDataSource* Value);
  const std::string& DataField() const { return FDataLink.FieldName; }
  void SetDataField(const std::string& Value) { FDataLink.FieldName = Value; }

  // Writes the list under the form variable Variable (Put: under VariableName). Raises
  // "<name>: No CurrentHttpEngine Assigned", "<name>: No datasource Assigned" or "<data source
  // name>: No dataset Assigned" before writing anything. The dataset is back on its record
  // afterwards. The list moves the dataset's cursor: requests written at once need datasets
  // of their own.
  void PutAs(const std::string& Variable) override;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TFieldDataLink FDataLink;
};

}  // namespace Orvanta
