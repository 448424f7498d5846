// Ordered string lists: TStrings (the interface) and TStringList (the usual list, optionally
// sorted). A string may carry an object pointer; lines of the form name=value can be looked
// up by name.
#pragma once

#include <string>
#include <vector>

#include "Classes.hpp"

namespace Orvanta {

class TStrings : public TPersistent {
 public:
  virtual int Count() const = 0;
  virtual const std::string& Strings(int Index) const = 0;
  virtual void Put(int Index, const std::string& S) = 0;
  virtual TObject* Objects(int Index) const = 0;
  virtual void PutObject(int Index, TObject* AObject) = 0;
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const std::string& S);  // index of the new string
  int AddObject(const std::string& S, TObject* AObject);
  void AddStrings(const TStrings& Other);

  const std::string& operator[](int Index) const { return Strings(Index); }

  // Position of S (compared as the list compares: TStringList ignores case by default), -1.
  virtual int IndexOf(const std::string& S) const;
  // Lines "name=value": position of the first line whose name is Name, ignoring case; -1.
  int IndexOfName(const std::string& Name) const;
  std::string Names(int Index) const;                 // the part before the first "="
  std::string ValueFromIndex(int Index) const;        // the part after the first "="
  std::string Values(const std::string& Name) const;  // empty when there is no such line
  // Sets the value of line Name, adding the line when missing; an empty value deletes it.
  void SetValue(const std::string& Name, const std::string& Value);

  // The whole list as lines, each ending with CR LF.
  std::string Text() const;
  // Replaces the list by the lines of Value (split at CR LF, LF or a lone CR).
  void SetText(const std::string& Value);
  // Lines joined by ",", quoting those with blanks, commas or quotes.
  std::string CommaText() const;

  void LoadFromFile(const std::string& FileName);  // raises EFOpenError
  void SaveToFile(const std::string& FileName) const;

  void Assign(const TPersistent* Source) override;

 protected:
  virtual int CompareStrings(const std::string& A, const std::string& B) const;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  TStringList() = default;

  int Count() const override { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int Index) const override;
  void Put(int Index, const std::string& S) override;
  TObject* Objects(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override { FItems.clear(); }
  int Add(const std::string& S) override;
  int IndexOf(const std::string& S) const override;

  // Binary search in a sorted list: true when found; Index is the position found or the
  // position where S would be inserted.
  bool Find(const std::string& S, int& Index) const;
  void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  TDuplicates Duplicates = TDuplicates::dupIgnore;  // what Add does with a sorted duplicate

 protected:
  int CompareStrings(const std::string& A, const std::string& B) const override;

 private:
  struct Item {
    std::string Text;
    TObject* Object = nullptr;
  };
  void CheckIndex(int Index) const;
  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
};

}  // namespace Orvanta
