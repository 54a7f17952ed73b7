// JSON parsing for the large outputs of the readers the tests run (DuckDB,
// hyparquet, parquet-wasm), compiled at the build's own optimisation unlike
// the rest of the test code: at -O0, under the sanitizers, parsing those
// outputs took a third of a reader test's time.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace rowhaul::testing {

// `text` parsed, or a discarded value (is_discarded()) where it is not JSON.
nlohmann::json ParseJsonText(std::string_view text);

}  // namespace rowhaul::testing
