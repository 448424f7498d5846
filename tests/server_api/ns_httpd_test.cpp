// The parameter blocks of our NSAPI server library, as an application uses them through the
// bound functions: a parameter, its entry and its text are one allocation, so these cases are
// about who frees what. The sanitizer build reports a leak, a double free or a use after free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/NsHttpd.hpp"

namespace {

// A block of one slot chains every parameter, so each case walks a chain.
class ParameterBlock : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Block = INTpblock_create(GetParam());
    ASSERT_NE(Block, nullptr);
    for (const char* Name : {"method", "uri", "query", "protocol"})
      ASSERT_NE(INTpblock_nvinsert(Name, (std::string(Name) + "-value").c_str(), Block), nullptr);
  }
  void TearDown() override { INTpblock_free(Block); }
  pblock* Block = nullptr;
};

}  // namespace

TEST_P(ParameterBlock, FindsRemovesAndFreesEachParameterOnce) {
  EXPECT_STREQ(INTpblock_findval("query", Block), "query-value");
  EXPECT_EQ(INTpblock_findval("absent", Block), nullptr);

  // A removed parameter is the caller's; the others stay findable.
  pb_param* Uri = INTpblock_fr("uri", Block, 1);
  ASSERT_NE(Uri, nullptr);
  EXPECT_STREQ(Uri->value, "uri-value");
  EXPECT_EQ(INTpblock_findval("uri", Block), nullptr);
  EXPECT_STREQ(INTpblock_findval("protocol", Block), "protocol-value");
  EXPECT_EQ(INTparam_free(Uri), 1);

  // An application may put text of its own (malloc'd) in place of a parameter's value: it is
  // freed with the parameter, in the block or out of it.
  pb_param* Method = INTpblock_fr("method", Block, 0);
  ASSERT_NE(Method, nullptr);
  Method->value = strdup("replaced");
  EXPECT_STREQ(INTpblock_findval("method", Block), "replaced");
  pb_param* Query = INTpblock_fr("query", Block, 1);
  Query->name = strdup("renamed");
  EXPECT_EQ(INTparam_free(Query), 1);

  // Inserted again after a removal, a name is found with its new value.
  INTpblock_nvinsert("uri", "", Block);
  EXPECT_STREQ(INTpblock_findval("uri", Block), "");
}

TEST_P(ParameterBlock, NullNamesAndValuesAreRefusedOrEmpty) {
  EXPECT_EQ(INTpblock_nvinsert(nullptr, "x", Block), nullptr);
  EXPECT_EQ(INTpblock_nvinsert("x", "y", nullptr), nullptr);
  EXPECT_EQ(INTpblock_fr(nullptr, Block, 1), nullptr);
  pb_param* Empty = INTpblock_nvinsert("empty", nullptr, Block);
  ASSERT_NE(Empty, nullptr);
  EXPECT_STREQ(Empty->value, "");
  pb_param* Loose = INTparam_create(nullptr, nullptr);
  ASSERT_NE(Loose, nullptr);
  EXPECT_STREQ(Loose->name, "");
  EXPECT_EQ(INTparam_free(Loose), 1);
  EXPECT_EQ(INTparam_free(nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Slots, ParameterBlock, ::testing::Values(1, 16, 0));
