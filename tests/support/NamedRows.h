#pragma once

#include <gtest/gtest.h>

#include <string>

// Names the rows of a parameterised suite by their `name` member, so a failing row says which it is.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};
