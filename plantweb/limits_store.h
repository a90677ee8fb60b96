#pragma once
// Products, the product plan of each station and tolerance limits in the schema
// "plantweb". Nothing is ever changed or deleted: every word is a new row that holds from
// its valid_from on (of two for the same moment the later one), and a withdrawal is a
// row of its own, so the history stays readable with who said what and when. Every
// change is audited in the same transaction as the row it adds.
// Times of the records' clock are local seconds (limits_parsing.h); who/when of a word
// are the account and the database's clock. Errors: RequestError (400 an unknown product
// or station, 409 a taken product name), PgError. One thread per link.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "plantdb/pg_link.h"
#include "plantweb/accounts.h"
#include "plantweb/tolerance_csv.h"
#include "spc/analysis.h"

namespace velta::plantweb {

// The id of a known product; an empty name is 0 ("no named product"). Unknown: 400.
qint64 productId(plantdb::PgLink& link, const QString& name);
// 400 unless the plant database holds records of the station.
void requireStation(plantdb::PgLink& link, const QString& station);

QJsonArray listProducts(plantdb::PgLink& link);
QJsonObject addProduct(plantdb::PgLink& link, const QString& name, const QString& description, const Actor& by);

// Every word of the plan, of one station or (empty) all, oldest first.
QJsonArray listProductPlan(plantdb::PgLink& link, const QString& station);
// From validFrom on the station tests the product (empty name: no named product).
QJsonObject setProductPlan(plantdb::PgLink& link, const QString& station, const QString& product,
                           std::int64_t validFrom, const QString& reason, const Actor& by);

struct ToleranceWord {
  QString product;  // empty: records without a named product
  QString station;  // empty: every station
  spc::Quantity quantity = spc::Quantity::AirPressure;
  int phase = 1;
  std::optional<double> lsl, usl, target;  // lsl and usl both empty: withdrawn
  std::int64_t validFrom = 0;
  QString source;  // where the word came from ("" typed, "csv <file>")
};

struct ToleranceFilter {
  std::optional<QString> product;  // that product's words only
  std::optional<QString> station;  // the station's own words and those for every station
  std::optional<spc::Quantity> quantity;
  std::optional<int> phase;
};
QJsonArray listToleranceLimits(plantdb::PgLink& link, const ToleranceFilter& filter);
QJsonObject setToleranceLimits(plantdb::PgLink& link, const ToleranceWord& word, const Actor& by);
// All rows of the file or none: with any row refused (by the file's grammar, or naming
// a product or station the database does not know) nothing is stored.
struct ToleranceImport {
  int imported = 0;
  std::vector<RowRefusal> refused;  // by line
};
ToleranceImport importToleranceLimits(plantdb::PgLink& link, const ToleranceCsv& file, const QString& fileName,
                                      const Actor& by);

// The tolerance limits in force over [from, to) for a station's series of a product (0:
// none named): a station's own word holds over the word for every station; where neither
// holds (or the one in force withdrew them) the period has no limits. The first period
// starts at `from`; neighbours with the same limits are one period.
std::vector<spc::TolerancePeriod> tolerancePeriods(plantdb::PgLink& link, const QString& station, qint64 product,
                                                   spc::Quantity quantity, int phase, std::int64_t from, std::int64_t to);

}  // namespace velta::plantweb
