// The form variables of one request, indexed once: a program that reads every field of a large
// form pays one pass over the form data, not one per field.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../framework/Strings.hpp"
#include "RequestContext.hpp"

namespace Orvanta {

class TFormFields {
 public:
  // Indexes URL-encoded form data. A pair named "<field>_FILENAME" names an uploaded file, so
  // it counts only when its value is one of UploadedFiles, the temporary files this request's
  // upload reader created; whatever a visitor sends under such a name (in the query string or
  // in a plain field) is left out. UploadedFiles may be null (no uploads).
  TFormFields(const std::string& Data, const TStringList* UploadedFiles);

  // As URLParseString over the same data: the values of Name (ignoring case and outer
  // blanks) joined by CR LF, or Default when absent.
  std::string Value(const std::string& Name, const std::string& Default) const;
  // As THttpEngine::GetFormVarNames over the same data.
  std::unique_ptr<TStringList> Names() const;

 private:
  struct Field {
    std::string Name;   // decoded, as sent
    std::string Value;  // decoded, outer blanks removed
  };
  std::vector<Field> FFields;
  // Upper-cased, trimmed name -> positions in FFields, in order.
  std::unordered_map<std::string, std::vector<size_t>> FByKey;
};

// The part of a request that a front end with URL-encoded form data keeps: the form data and
// its index, made on the first lookup.
class TFormRequest : public TFrontEndRequest {
 public:
  std::string FormData;
  // The index of FormData; "_FILENAME" pairs count for the request's own uploads only.
  const TFormFields& Fields();

 private:
  std::unique_ptr<TFormFields> FFields;
};

}  // namespace Orvanta
