/*
 * Fills a database with a made-up aviary seen from one fixed day: seven seasons of purchases,
 * pairings, clutches and the money they cause, then treatments. Each species gets its own
 * collection and a builder that keeps the birds it stores in memory, because later seasons take
 * their breeders from earlier ones, so the seasons must run in order. How a bird ends is drawn
 * before its record is written, and sales, cages and breeding all follow from that. The builders
 * share one seeded random stream and one ring register, so adding, dropping or moving a single
 * draw changes the data that comes after it.
 */
#include "aviary_generator.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "models/bird.h"
#include "models/clutch.h"
#include "models/expense.h"
#include "models/pair.h"
#include "models/revenue.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/collection_repository.h"
#include "repositories/expense_repository.h"
#include "repositories/pair_repository.h"
#include "repositories/revenue_repository.h"
#include "services/health_service.h"
#include "services/treatment_payload.h"

namespace tavrelin::bench {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The last season is the current year, so with today in 2025 the seasons run from 2019 to 2025.
constexpr int SEASONS = 7;
// A bird breeds from this age on.
constexpr days BREEDING_AGE{240};
// Marks a bird still in the aviary today.
constexpr sys_days NEVER = sys_days::max();

// Must stay out of other_stams(), or bred and bought birds would draw on the same ring counters.
const char* const OWN_STAM = "TV27";
// Stams of the breeders the founders come from.
const std::vector<std::string>& other_stams() {
    static const std::vector<std::string> stams = {"AB03", "CX11", "LR45", "MT08", "PN19", "SV62", "BR07", "GZ33"};
    return stams;
}

// Put on the entries derived from a bird's purchase or sale price; the typed entries do not carry
// it.
const char* const AUTO_NOTE = "Gerada automaticamente a partir da ficha da ave.";

// What sets one species apart. The shares add up to 100, prices are whole euros, and cites_name is
// an empty string, not null, where there is none, since its first character is tested. The
// mutations must not be empty because they are picked from without a check.
struct SpeciesPlan {
    const char* tab;
    const char* species;
    const char* cites_name;
    int incubation_days;
    int share_percent;
    int min_price;
    int max_price;
    std::vector<std::string> mutations;
};

// The builders keep references into this list, which is why it is static and not returned by
// value.
const std::vector<SpeciesPlan>& species_plans() {
    static const std::vector<SpeciesPlan> plans = {
        {"Canários", "Serinus canaria domestica", "", 13, 45, 15, 60,
         {"Amarelo", "Amarelo marfim", "Branco dominante", "Vermelho", "Vermelho mosaico", "Verde", "Ágata",
          "Isabel", "Canela", "Acetinado"}},
        {"Periquitos", "Melopsittacus undulatus", "", 18, 20, 10, 40,
         {"Verde claro", "Verde escuro", "Azul celeste", "Cobalto", "Lutino", "Albino", "Opalino verde",
          "Canela azul", "Arlequim", "Violeta"}},
        {"Agapornis", "Agapornis fischeri", "Agapornis fischeri", 23, 15, 25, 90,
         {"Verde selvagem", "Lutino", "Azul", "Opalino", "Pastel", "Euwing", "Violeta"}},
        {"Caturras", "Nymphicus hollandicus", "", 19, 10, 40, 120,
         {"Cinzento", "Lutino", "Pérola", "Canela", "Arlequim", "Cara branca", "Pastel"}},
        {"Mandarins", "Taeniopygia guttata", "", 14, 6, 5, 20,
         {"Cinzento", "Branco", "Castanho", "Face negra", "Pérola", "Peito laranja"}},
        {"Diamantes-de-Gould", "Chloebia gouldiae", "", 15, 4, 40, 150,
         {"Cabeça vermelha", "Cabeça preta", "Peito branco", "Azul", "Pastel"}},
    };
    return plans;
}

const std::vector<std::string>& founder_names() {
    static const std::vector<std::string> names = {
        "Piu",   "Kiko",  "Lola",   "Sol",    "Lua",    "Mel",   "Tico",   "Nina",   "Bolinha", "Faísca",
        "Pintas", "Zeca", "Rubi",   "Jade",   "Safira", "Canela", "Pérola", "Fred",  "Becas",   "Chico",
        "Estrela", "Maré", "Trovão", "Amora", "Pimenta", "Sardinha", "Brisa", "Luz",   "Cravo",   "Girassol"};
    return names;
}

sys_days day_of(int y, unsigned m, unsigned d) {
    return sys_days{year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}};
}

// Zero padding gives fixed positions, as in 2025-06-05, which parse_day() relies on when it cuts
// the text apart.
std::string iso(sys_days d) {
    const year_month_day ymd{d};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

// A season's writes touch far more pages than the default cache holds; spilling
// them to the log mid-transaction and reading them back costs more than the writes.
void roomy_cache(sql::Connection& conn) { conn.exec("PRAGMA cache_size = -262144"); }

int year_of(sys_days d) { return static_cast<int>(year_month_day{d}.year()); }

// Deterministic over the engine's output alone, which the standard fixes; the
// library's distributions are not fixed and would change the data between toolchains.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}

    // In [0, n); 0 when n is not positive.
    std::int64_t below(std::int64_t n) {
        // This early return takes nothing from the engine, whereas n = 1 also gives 0 but uses up
        // a draw.
        if (n <= 0) return 0;
        return static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(n));
    }
    // Both ends can come up: between(2, 6) is 2 + below(5), so 2 to 6. If hi is below lo the
    // result is lo.
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
    // Dropping 11 of the 64 bits leaves the 53 a double holds exactly; scaled by 2^-53 they fall
    // in [0, 1), so p = 0 is never true and p = 1 always is.
    bool chance(double p) { return static_cast<double>(engine_() >> 11) * 0x1.0p-53 < p; }
    days days_between(std::int64_t lo, std::int64_t hi) { return days{between(lo, hi)}; }
    // Whole euros, with a 50 cent step now and then.
    double price(int lo, int hi) { return static_cast<double>(between(lo, hi)) + (chance(0.2) ? 0.5 : 0.0); }
    // Draws whole cents and then divides: cents(5, 80) picks 500 to 8000, giving 5.00 to 80.00.
    double cents(int lo, int hi) { return static_cast<double>(between(lo * 100, hi * 100)) / 100.0; }

    // The vector must not be empty, since below(0) gives 0 and element 0 would not exist. The
    // result refers into the vector and is valid only until that vector changes.
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(below(static_cast<std::int64_t>(v.size())))];
    }
    // Fisher-Yates from the back. It is written out because std::shuffle, like the distributions,
    // may order things differently from one library to another.
    template <class T>
    void shuffle(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i)
            std::swap(v[i - 1], v[static_cast<std::size_t>(below(static_cast<std::int64_t>(i)))]);
    }

private:
    std::mt19937_64 engine_;
};

// Federation rings "FOP <stam> <yy> <nnnnn>", numbered per stam and year, so
// every ring of the aviary is unique.
class RingBook {
public:
    // The counter's key holds the same two-digit year that is printed, so equal texts cannot come
    // from two counters. A new key starts at 0 and is raised first: the first call for TV27 and
    // 2024 gives "FOP TV27 24 00001".
    std::string next(const std::string& stam, int year) {
        int& n = counters_[{stam, year % 100}];
        ++n;
        return fmt::format("FOP {} {:02} {:05}", stam, year % 100, n);
    }

private:
    std::map<std::pair<std::string, int>, int> counters_;
};

// One set serves all the builders, which hold it by reference, so it has to outlive them.
struct Repositories {
    explicit Repositories(const DatabaseManager& db)
        : birds(db), pairs(db), clutches(db), expenses(db), revenues(db) {}
    BirdRepository birds;
    PairRepository pairs;
    ClutchRepository clutches;
    ExpenseRepository expenses;
    RevenueRepository revenues;
};

// A stored bird as the simulation follows it.
struct Stock {
    std::int64_t id = 0;
    char sex = 'U';
    sys_days born;
    // Sold, dead or transferred on that day; NEVER while it is still here.
    sys_days gone = NEVER;
    // The pair it hatched from, or 0 for a bought bird, whose parents are unknown. Equal values
    // other than 0 mean siblings.
    std::int64_t parents_pair = 0;
    std::string mutation;
};

// Where a bird ends, decided when it is stored since the records hold today's state.
struct Fate {
    std::string status = "Ativa";
    // Also stays NEVER for a reserved bird, which still lives here and may breed.
    sys_days day = NEVER;
    // Set only when the sale has already happened, so its presence is what marks a bird as sold.
    Real sale_price;
};

// Builds one species season by season.
class SpeciesBuilder {
public:
    // target is the exact number of birds stored by the end of run(), counting those since sold or
    // dead.
    SpeciesBuilder(Repositories& repos, Rng& rng, RingBook& rings, AviaryCounts& counts, const SpeciesPlan& plan,
                   std::int64_t collection_id, std::int64_t target)
        : repos_(repos), rng_(rng), rings_(rings), counts_(counts), plan_(plan), collection_id_(collection_id),
          target_(target) {}

    void run(const DatabaseManager& db) {
        const auto season_pairs = pairs_per_season();
        // Birds bought besides the founders a pairing needs, spread like the pairs.
        const std::int64_t extra_total = target_ / 5;
        for (int s = 0; s < SEASONS; ++s) {
            // The weights are 100, 135, 170 and so on up to 310, together 1435. For 1000 birds
            // extra_total is 200, which gives 200 * 100 / 1435 = 13 in the first season and 43 in
            // the last. What the division drops is made up by the purchases after the loop.
            const std::int64_t extra = extra_total * (100 + 35 * s) / season_weight_total();
            db.transaction([&](sql::Connection& conn) {
                // SQLite reads a negative cache size as KiB, so this is 256 MiB. The setting
                // belongs to the connection, so each transaction applies it to the one it
                // receives.
                roomy_cache(conn);
                run_season(conn, s, season_pairs[s], extra);
            });
        }
        db.transaction([&](sql::Connection& conn) {
            roomy_cache(conn);
            // Whatever the seasons left of the size: recent purchases.
            while (room() > 0) {
                const sys_days bought = today_ - rng_.days_between(0, 300);
                buy(conn, rng_.chance(0.1) ? 'U' : (rng_.chance(0.5) ? 'M' : 'F'), bought, NEVER);
            }
            // Comes last because the entries about a bird pick it from the finished stock.
            typed_entries(conn);
        });
    }

    // A few general treatments over the species' active stock and individual ones
    // for single birds, each through the service as the health page stores them.
    void treatments(HealthService& health) {
        std::vector<std::int64_t> present;
        for (const auto& b : stock_)
            if (b.gone == NEVER) present.push_back(b.id);
        // With nobody left there is nothing to treat, and picking from the empty list below would
        // be invalid.
        if (present.empty()) return;
        const auto general = [&](const char* name, const char* type, const char* product, sys_days start,
                                 int length, const char* status) {
            TreatmentPayload p;
            p.mode = "general";
            p.collection_id = collection_id_;
            p.name = name;
            p.treatment_type = type;
            p.product_name = product;
            p.dose = "1 gota por 10 ml de água";
            p.frequency = "Diária";
            p.start_date = iso(start);
            p.end_date = iso(start + days{length});
            p.status = status;
            p.exclude_inactive = true;
            health.create_treatment(p);
            ++counts_.treatments;
        };
        // Each status is matched by hand to its dates: this one ended 118 days ago, the next runs
        // until 5 days from now, the third starts in 12 days. Change the offsets and the statuses
        // together.
        general("Desparasitação de primavera", "Desparasitação", "Ivermectina", today_ - days{120}, 2, "Concluído");
        general("Vitaminas de reprodução", "Vitaminas", "Vitamina E", today_ - days{2}, 7, "Em curso");
        general("Banho antiparasitário", "Prevenção", "Permetrina", today_ + days{12}, 1, "Agendado");

        struct Kind {
            const char* name;
            const char* type;
            const char* product;
        };
        static const std::vector<Kind> kinds = {
            {"Antibiótico respiratório", "Antibiótico", "Doxiciclina"},
            {"Tratamento de fungos", "Antifúngico", "Nistatina"},
            {"Reforço vitamínico", "Vitaminas", "Complexo B"},
            {"Desparasitação individual", "Desparasitação", "Ivermectina"},
            {"Ácaros", "Antiparasitário", "Permetrina"},
        };
        // One per 150 birds but at least two, so 450 birds get 3.
        const std::int64_t individual = std::max<std::int64_t>(2, target_ / 150);
        for (std::int64_t i = 0; i < individual; ++i) {
            const Kind& k = rng_.pick(kinds);
            TreatmentPayload p;
            p.collection_id = collection_id_;
            p.bird_id = rng_.pick(present);
            p.name = k.name;
            p.treatment_type = k.type;
            p.product_name = k.product;
            p.dose = "0,5 ml";
            p.frequency = "2x por dia";
            // The lower bound is negative so that some start in the future, up to 20 days ahead.
            const sys_days start = today_ - rng_.days_between(-20, 400);
            const sys_days end = start + rng_.days_between(2, 9);
            p.start_date = iso(start);
            p.end_date = iso(end);
            // The order of the tests matters: a future start is always scheduled, and only then do
            // the rare exceptions get their roll. A treatment that ends today is still running,
            // since only end < today_ counts as over.
            if (start > today_) p.status = "Agendado";
            else if (rng_.chance(0.03)) p.status = "Agendado";  // never started: overdue
            else if (end < today_) p.status = rng_.chance(0.1) ? "Cancelado" : "Concluído";
            else p.status = "Em curso";
            health.create_treatment(p);
            ++counts_.treatments;
        }
    }

private:
    // Uses the same 100 + 35 * s as the two places that divide by it; change all three together or
    // the shares no longer add up.
    static std::int64_t season_weight_total() {
        std::int64_t total = 0;
        for (int s = 0; s < SEASONS; ++s) total += 100 + 35 * s;
        return total;
    }

    // About one pair per ten birds, more in the later seasons as the aviary grows.
    std::vector<std::int64_t> pairs_per_season() const {
        // Adding 5 before dividing rounds to the nearest ten: 14 birds give 1 pair, 15 give 2.
        std::int64_t total = (target_ + 5) / 10;
        // Matters for a target of exactly 4, where (4 + 5) / 10 is 0; from 5 on the rounding
        // already gives a pair.
        if (total == 0 && target_ >= 4) total = 1;
        std::vector<std::int64_t> out(SEASONS, 0);
        std::int64_t given = 0;
        for (int s = 0; s < SEASONS; ++s) {
            out[static_cast<std::size_t>(s)] = total * (100 + 35 * s) / season_weight_total();
            given += out[static_cast<std::size_t>(s)];
        }
        // Hands out the pairs lost to rounding, one each from the last season backwards. For 100
        // birds the total is 10 and the division gives 0, 0, 1, 1, 1, 1, 2; the missing 4 go to
        // the last four seasons, making 0, 0, 1, 2, 2, 2, 3.
        for (int s = SEASONS - 1; given < total; s = (s + SEASONS - 1) % SEASONS, ++given)
            ++out[static_cast<std::size_t>(s)];
        return out;
    }

    // Birds that have left still count, because stock_ keeps them: the target is the number of
    // records, not of birds present.
    std::int64_t room() const { return target_ - static_cast<std::int64_t>(stock_.size()); }

    // About twelve birds to a cage number: a target of 450 gives G01 to G37, and a small species
    // has just G01.
    std::string cage() { return fmt::format("G{:02}", 1 + rng_.below(std::max<std::int64_t>(1, target_ / 12))); }

    // The chances are tried one after another, so each applies only to birds the earlier ones
    // missed: with sold 0.30 and dead 0.06, about 0.70 * 0.06 = 4.2 % are drawn to die. not_before
    // is the last day the bird must still be here.
    Fate fate_after(sys_days from, double sold, double dead, sys_days not_before) {
        Fate f;
        auto settle = [&](const char* status, sys_days day) {
            // Moves an end that falls too early to the day after not_before, so a breeder does not
            // leave in the middle of its season.
            day = std::max(day, not_before + days{1});
            // An end after today has not happened yet, so the bird keeps the active default and
            // the NEVER day.
            if (day > today_) return;
            f.status = status;
            f.day = day;
        };
        if (rng_.chance(sold)) {
            settle("Vendida", from + rng_.days_between(90, 500));
            // The price is drawn only for a sale that has taken place; without this test an active
            // bird would get a sale price and a revenue.
            if (f.day != NEVER) f.sale_price = rng_.price(plan_.min_price, plan_.max_price);
        } else if (rng_.chance(dead)) {
            settle("Falecida", from + rng_.days_between(20, 1400));
        } else if (rng_.chance(0.02)) {
            settle("Transferida", from + rng_.days_between(200, 900));
        } else if (rng_.chance(0.03) && from + days{90} < today_) {
            f.status = "Reservada";
        }
        return f;
    }

    // Fills what bought and bred birds have in common; the caller adds name, ring and origin.
    Bird base_bird(char sex, sys_days born, const std::string& mutation, const Fate& fate) {
        Bird b;
        b.collection_id = collection_id_;
        b.species = plan_.species;
        b.mutation_visual = mutation;
        if (rng_.chance(0.15)) b.mutation_genetic = "Portador de " + rng_.pick(plan_.mutations);
        b.sex = std::string(1, sex);
        b.birth_date = iso(born);
        b.status = fate.status;
        // Only a bird still here has a cage, so only then is a number drawn.
        b.cage_no = fate.day == NEVER ? cage() : std::string();
        b.cites_name = plan_.cites_name;
        if (*plan_.cites_name) b.averbamento_ano = std::to_string(year_of(born));
        if (fate.sale_price) {
            b.sale_price = fate.sale_price;
            b.sale_date = iso(fate.day);
        }
        return b;
    }

    // The one way into stock_, which keeps the memory, the bird count and the database in step. It
    // returns a copy because the vector may move its elements when the next bird is added.
    Stock store(sql::Connection& conn, const Bird& bird, char sex, sys_days born, const Fate& fate,
                std::int64_t parents_pair) {
        const Bird stored = repos_.birds.create(conn, bird);
        ++counts_.birds;
        // Takes the stored bird, not the one passed in, because the revenue needs the new id.
        if (bird.sale_price) sale_revenue(conn, stored);
        Stock s;
        s.id = *stored.id;
        s.sex = sex;
        s.born = born;
        s.gone = fate.day;
        s.parents_pair = parents_pair;
        s.mutation = bird.mutation_visual.value_or("");
        stock_.push_back(s);
        return s;
    }

    // A bird bought on `bought`, kept at least until `keep_until`.
    Stock buy(sql::Connection& conn, char sex, sys_days bought, sys_days keep_until) {
        const sys_days born = bought - rng_.days_between(120, 1100);
        // NEVER as keep_until means no wish to keep the bird. It is swapped for the purchase day
        // because fate_after() adds a day to its limit, and the largest date has no next day.
        Fate fate = fate_after(bought, 0.12, 0.12, keep_until == NEVER ? bought : keep_until);
        // A breeder of the current season has to be plainly active. The limit already rules out
        // leaving by today, but the bird could still have come out as reserved.
        if (keep_until == today_) fate = Fate{};
        Bird b = base_bird(sex, born, rng_.pick(plan_.mutations), fate);
        b.name = rng_.pick(founder_names());
        // A few come without a ring.
        if (!rng_.chance(0.03)) b.ring_number = rings_.next(rng_.pick(other_stams()), year_of(born));
        // 0 to 7 is an ordinary purchase, 8 a fair and 9 a gift, which is the only one without a
        // price and so without an expense.
        const auto kind = rng_.below(10);
        b.origin = kind < 8 ? "Compra" : (kind == 8 ? "Adquirida em feira" : "Oferta");
        b.purchase_date = iso(bought);
        // Buying costs a fifth more than the selling range: a plan of 15 to 60 gives 18 to 72,
        // plus the occasional half euro.
        if (kind < 9) b.purchase_price = rng_.price(plan_.min_price + plan_.min_price / 5, plan_.max_price * 6 / 5);
        const Stock s = store(conn, b, sex, born, fate, 0);
        // Has to follow store(), since the expense refers to the bird by its id.
        if (b.purchase_price) purchase_expense(conn, s.id, b);
        return s;
    }

    // The caller must have checked that the purchase price is set. Source type and id tie the
    // expense to its bird, which entries written with create() lack.
    void purchase_expense(sql::Connection& conn, std::int64_t bird_id, const Bird& b) {
        Expense e;
        e.collection_id = collection_id_;
        e.expense_date = b.purchase_date;
        e.category = "Compra de ave";
        e.description = "Compra da ave: " + b.name.value_or("") + ring_suffix(b);
        e.amount = *b.purchase_price;
        e.related_bird_id = bird_id;
        e.source_type = "bird_purchase";
        e.source_id = bird_id;
        e.notes = AUTO_NOTE;
        repos_.expenses.save_for_source(conn, e);
        ++counts_.expenses;
    }

    // Expects a stored bird with a sale price; base_bird() sets the sale date along with it.
    void sale_revenue(sql::Connection& conn, const Bird& b) {
        Revenue r;
        r.collection_id = collection_id_;
        r.revenue_date = b.sale_date;
        r.category = "Venda de ave";
        r.description = "Venda da ave: " + b.name.value_or("") + ring_suffix(b);
        r.amount = *b.sale_price;
        r.related_bird_id = b.id;
        r.source_type = "bird_sale";
        r.source_id = b.id;
        r.notes = AUTO_NOTE;
        repos_.revenues.save_for_source(conn, r);
        ++counts_.revenues;
    }

    static std::string ring_suffix(const Bird& b) {
        const std::string ring = b.ring_number.value_or("");
        return ring.empty() ? std::string() : " [" + ring + "]";
    }

    // Free adults of one sex for a season, in random order.
    std::vector<std::size_t> free_adults(char sex, sys_days ready_by, sys_days busy_until) {
        // Holds indices, not references, because stock_ grows while the season is still using the
        // list.
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < stock_.size(); ++i) {
            const Stock& b = stock_[i];
            // The bird must stay beyond busy_until, and NEVER passes as it is later than any real
            // day. Birds of unknown sex match neither call and do not breed.
            if (b.sex == sex && b.born <= ready_by && b.gone > busy_until) out.push_back(i);
        }
        rng_.shuffle(out);
        return out;
    }

    void run_season(sql::Connection& conn, int s, std::int64_t pairs, std::int64_t extra) {
        // s = 0 gives 2019 and s = 6 gives 2025.
        const int year = year_of(today_) - (SEASONS - 1) + s;
        const sys_days season = day_of(year, 1, 1);
        const bool current = s == SEASONS - 1;
        // Breeders are tied up until the end of August, or until today in the running season,
        // whose pairs are still together.
        const sys_days busy_until = current ? today_ : day_of(year, 8, 31);

        for (std::int64_t i = 0; i < extra && room() > 0; ++i) {
            // From 120 days before the new year to 180 after it, but not in the future.
            const sys_days bought = std::min(today_, season - days{120} + rng_.days_between(0, 300));
            buy(conn, rng_.chance(0.1) ? 'U' : (rng_.chance(0.5) ? 'M' : 'F'), bought, NEVER);
        }

        // Built after the extra purchases so those can breed too, and only once a season: birds
        // leave the list when paired and founders never join it, so no bird is in two pairs of a
        // season. For 2025 the youngest breeder hatched on 6 May 2024.
        auto males = free_adults('M', season - BREEDING_AGE, busy_until);
        auto females = free_adults('F', season - BREEDING_AGE, busy_until);
        std::vector<sys_days> starts;
        for (std::int64_t i = 0; i < pairs; ++i) starts.push_back(season + rng_.days_between(4, 88));
        // In date order the cage numbers follow the calendar, and the loop can stop at the first
        // start that is not yet past.
        std::sort(starts.begin(), starts.end());

        std::int64_t cage_no = 0;
        for (const sys_days start : starts) {
            if (start >= today_) break;
            const auto founder = [&](char sex) -> std::optional<Stock> {
                // A full species buys no more birds, which ends the pairing for this season.
                if (room() <= 0) return std::nullopt;
                // Bought 10 to 120 days before the pairing and kept at least until the season's
                // breeders are free again.
                return buy(conn, sex, start - rng_.days_between(10, 120), current ? today_ : busy_until);
            };
            std::optional<Stock> male;
            if (!males.empty()) {
                // A copy, because buying a founder hen below may reallocate stock_.
                male = stock_[males.back()];
                males.pop_back();
            } else {
                male = founder('M');
            }
            if (!male) break;
            std::optional<Stock> female;
            // Not a sister of the male, when another hen is at hand.
            for (std::size_t tries = 0; tries < 5 && tries < females.size(); ++tries) {
                // Counts from the back, so the hens already at the end of the shuffled list are
                // tried first. If up to five are all sisters, a founder is bought instead.
                const std::size_t at = females.size() - 1 - tries;
                const Stock& candidate = stock_[females[at]];
                // Two bought birds both have 0 here, which says nothing about kinship, so 0 must
                // not count as a match.
                if (male->parents_pair != 0 && candidate.parents_pair == male->parents_pair) continue;
                female = candidate;
                females.erase(females.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            if (!female) female = founder('F');
            if (!female) break;

            Pair p;
            p.collection_id = collection_id_;
            p.male_bird_id = male->id;
            p.female_bird_id = female->id;
            p.start_date = iso(start);
            // Starts again at C001 for each season of each species.
            p.cage_no = fmt::format("C{:03}", ++cage_no);
            if (current) {
                p.is_active = 1;
            } else {
                p.is_active = 0;
                // Late enough for the last chick: the third clutch starts by day 96, its sixth egg
                // comes 5 days later, and the longest incubation of 23 days plus one day's delay
                // ends on day 125.
                p.end_date = iso(start + rng_.days_between(130, 150));
            }
            if (rng_.chance(0.05)) p.notes = "Casal de exposição";
            const Pair stored = repos_.pairs.create(conn, p);
            ++counts_.pairs;
            breed(conn, stored, *male, *female, start);
        }
    }

    // Up to three clutches, 42 days apart; only the last may still be open.
    void breed(sql::Connection& conn, const Pair& pair, const Stock& male, const Stock& female, sys_days start) {
        // Collected before any clutch is written, because each must know whether another one
        // follows.
        std::vector<sys_days> lays;
        for (int j = 0; j < 3; ++j) {
            // The clutches start on days 7 to 12, 49 to 54 and 91 to 96 of the pairing.
            const sys_days lay = start + days{7 + 42 * j} + rng_.days_between(0, 5);
            if (lay >= today_) break;
            lays.push_back(lay);
        }
        for (std::size_t j = 0; j < lays.size(); ++j)
            clutch(conn, pair, male, female, lays[j], static_cast<int>(j) + 1, j + 1 < lays.size());
    }

    void clutch(sql::Connection& conn, const Pair& pair, const Stock& male, const Stock& female, sys_days lay,
                int litter, bool followed) {
        const int incubation = plan_.incubation_days;
        const std::int64_t laid = rng_.between(2, 6);
        // chick marks an egg that is to become a bird; it is not stored with the clutch.
        struct Plan {
            ClutchEgg egg;
            bool chick = false;
        };
        // A clutch is always stored with eight egg rows; those beyond the eggs laid hold just
        // their number.
        std::vector<Plan> grid(8);
        sys_days last_expected = lay;
        for (std::int64_t n = 0; n < 8; ++n) {
            ClutchEgg& e = grid[static_cast<std::size_t>(n)].egg;
            e.egg_no = n + 1;
            if (n >= laid) continue;
            const sys_days egg_lay = lay + days{n};
            const sys_days expected = egg_lay + days{incubation};
            // Decides below whether the clutch is closed: with today on 15 June, a last date of 25
            // May is exactly 21 days back and closes it, while 26 May leaves it open.
            last_expected = std::max(last_expected, expected);
            e.lay_date = iso(egg_lay);
            // Shared by the whole clutch, the day after the first egg, while each expected hatch
            // counts from the egg's own laying day. With 13 days and a first egg on 1 May, the
            // third is laid on 3 May and due on 16 May.
            e.incubation_start = iso(lay + days{1});
            e.expected_hatch_date = iso(expected);
            // Drawn before the branches since both the eggs not yet due and those past their date
            // use it.
            const bool fertile = rng_.chance(0.75);
            if (expected > today_) {
                // Whether an egg is fertile shows only after a week; until then it has no status.
                if (egg_lay <= today_ - days{7}) e.egg_status = fertile ? "Fecundado" : "Não fecundado";
                continue;
            }
            if (!fertile) {
                e.egg_status = rng_.chance(0.05) ? "Vazio" : "Não fecundado";
                continue;
            }
            e.egg_status = "Fecundado";
            const sys_days hatch = expected + rng_.days_between(0, 1);
            // An egg due today may draw a day's delay, and a hatch date must not lie in the
            // future.
            e.hatch_date = iso(std::min(hatch, today_));
            if (!rng_.chance(0.8)) {
                e.bird_status = "Morreu";
                continue;
            }
            e.bird_status = "Nasceu";
            grid[static_cast<std::size_t>(n)].chick = true;
        }
        // A later clutch means the breeder closed this one; else it closes three weeks after the last hatch.
        const bool closed = followed || last_expected + days{21} <= today_;
        for (auto& g : grid) {
            if (!g.chick) continue;
            // In an open clutch a chick is ringed once it is seven days old; in a closed one all
            // are.
            const bool ringed = closed || parse_day(*g.egg.hatch_date) <= today_ - days{7};
            if (!ringed) {
                // Clears only the mark, so the egg still shows a hatched chick but gets no ring,
                // sex or bird.
                g.chick = false;  // still to be ringed
                continue;
            }
            // Numbered under the aviary's own stam and the hatch year, which may differ from the
            // year of laying for other calendars.
            g.egg.ring_number = rings_.next(OWN_STAM, year_of(parse_day(*g.egg.hatch_date)));
            const bool young = parse_day(*g.egg.hatch_date) > today_ - days{120};
            const auto roll = rng_.below(100);
            // Young birds are hard to sex, so 60 % stay unknown and M and F get 20 % each; from
            // 120 days on it is 10 % unknown and 45 % each. A roll of 70 gives M either way.
            g.egg.sex = young ? (roll < 60 ? "U" : (roll < 80 ? "M" : "F")) : (roll < 10 ? "U" : (roll < 55 ? "M" : "F"));
        }

        Clutch c;
        c.collection_id = collection_id_;
        c.pair_id = pair.id;
        // Counts per laying year within the species, so the first clutch of 2024 is 2024/0001.
        c.reg_number = fmt::format("{}/{:04}", year_of(lay), ++registers_[year_of(lay)]);
        c.viveiro_no = pair.cage_no;
        c.ninhada_no = std::to_string(litter);
        c.lay_date = iso(lay);
        c.incubation_days = incubation;
        c.is_closed = closed ? 1 : 0;
        for (const auto& g : grid) c.eggs.push_back(g.egg);
        const Clutch stored = repos_.clutches.create(conn, c);
        ++counts_.clutches;
        counts_.eggs += static_cast<std::int64_t>(c.eggs.size());
        // Chicks of an open clutch exist only as egg rows; they become birds when it closes.
        if (!closed) return;

        // Closing turned each ringed chick into a bird with the pair as parents.
        for (const auto& g : grid) {
            // Once the species is full, further chicks stay in the clutch without a bird record.
            if (!g.chick || room() <= 0) continue;
            const sys_days born = parse_day(*g.egg.hatch_date);
            // Set in the loop above for each egg still marked as a chick, so it is there to read.
            const char sex = g.egg.sex->front();
            // 0 to 2 takes the father's colour, 3 to 5 the mother's, and the other four values
            // draw one from the plan.
            const auto roll = rng_.below(10);
            const std::string mutation =
                roll < 3 ? male.mutation : (roll < 6 ? female.mutation : rng_.pick(plan_.mutations));
            const Fate fate = fate_after(born, 0.30, 0.06, born);
            Bird b = base_bird(sex, born, mutation, fate);
            b.name = fmt::format("Filho {}-{}-{}", *pair.id, *stored.id, g.egg.egg_no);
            b.ring_number = g.egg.ring_number;
            b.origin = fmt::format("Casal #{} | Postura #{}", *pair.id, *stored.id);
            b.notes = fmt::format("Criado automaticamente ao fechar a postura, a partir do ovo #{}.", g.egg.egg_no);
            // Passing the pair's id is what lets later seasons recognise siblings.
            const Stock chick = store(conn, b, sex, born, fate, *pair.id);
            // The link needs the chick's id, so it can be made only after the chick is stored.
            repos_.birds.set_parents(conn, chick.id, male.id, female.id);
            ++counts_.parent_links;
        }
    }

    // Undoes iso() by fixed positions and is used only on dates written by it.
    static sys_days parse_day(const std::string& text) {
        const int y = std::stoi(text.substr(0, 4));
        const auto m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
        const auto d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
        return day_of(y, m, d);
    }

    // One kind of entry: weight is relative to the others in its list, and lo and hi are whole
    // euros.
    struct Line {
        const char* category;
        int weight;
        int lo;
        int hi;
        std::vector<std::string> descriptions;
        bool about_a_bird;
    };

    // Walks the list, taking off each weight until the roll fits. With the expense weights 45, 20,
    // 10, 15, 10 a roll of 70 leaves 25, then 5, which is below 10, so the third line is chosen.
    const Line& pick_line(const std::vector<Line>& lines) {
        int total = 0;
        for (const auto& l : lines) total += l.weight;
        auto roll = rng_.below(total);
        for (const auto& l : lines) {
            if (roll < l.weight) return l;
            roll -= l.weight;
        }
        return lines.back();
    }

    // A bird of the species that was in the aviary on that day, or none.
    Id bird_present_on(sys_days day) {
        // Six random tries instead of a search through the stock, so it can return none even when
        // some bird would fit.
        for (int tries = 0; tries < 6 && !stock_.empty(); ++tries) {
            const Stock& b = rng_.pick(stock_);
            if (b.born <= day && b.gone > day) return b.id;
        }
        return std::nullopt;
    }

    // What the breeder types on the finances page: feed, equipment, the vet,
    // reservations, prizes; more of it the bigger the species.
    void typed_entries(sql::Connection& conn) {
        static const std::vector<Line> expense_lines = {
            {"Ração", 45, 12, 60, {"Mistura de sementes", "Ração de criação", "Papa de ovo", "Sementes de germinação"},
             false},
            {"Acessórios", 20, 5, 80, {"Ninhos e comedouros", "Bebedouros", "Anilhas", "Gaiola de criação", "Poleiros"},
             false},
            {"Veterinário", 10, 25, 90, {"Consulta veterinária", "Análise de fezes", "Exame de rotina"}, true},
            {"Medicamentos", 15, 6, 35, {"Antibiótico", "Vitaminas", "Desparasitante", "Probióticos"}, false},
            {"Outros", 10, 5, 50, {"Inscrição em exposição", "Quota do clube", "Transporte"}, false},
        };
        static const std::vector<Line> revenue_lines = {
            {"Reserva", 40, 10, 40, {"Sinal de reserva"}, true},
            {"Serviços", 25, 10, 60, {"Anilhagem para outro criador", "Hospedagem de aves", "Sexagem"}, false},
            {"Prémios", 25, 5, 100, {"Prémio em exposição", "Campeonato regional", "Concurso ornitológico"}, false},
            {"Outros", 10, 5, 40, {"Venda de acessórios usados", "Venda de ninhos"}, false},
        };
        const int last = year_of(today_);
        for (int year = last - (SEASONS - 1); year <= last; ++year) {
            const sys_days first = day_of(year, 1, 1);
            // For 450 birds that is 24 + 11 = 35 a year.
            const std::int64_t expenses = 24 + target_ / 40;
            for (std::int64_t i = 0; i < expenses; ++i) {
                const sys_days day = first + rng_.days_between(0, 364);
                const Line& l = pick_line(expense_lines);
                // Days still ahead are dropped, not drawn again, so the current year ends up with
                // fewer entries than the full ones.
                if (day > today_) continue;
                Expense e;
                e.collection_id = collection_id_;
                e.expense_date = iso(day);
                e.category = l.category;
                e.description = rng_.pick(l.descriptions);
                // The upper limit rises by a euro for each 200 birds, except for the vet, whose
                // bill is for a single bird.
                e.amount = rng_.cents(l.lo, l.hi + (l.about_a_bird ? 0 : static_cast<int>(target_ / 200)));
                if (l.about_a_bird && rng_.chance(0.4)) e.related_bird_id = bird_present_on(day);
                if (rng_.chance(0.1)) e.notes = "Fatura em papel";
                // Uses plain create() because these entries do not stem from a bird's price.
                repos_.expenses.create(conn, e);
                ++counts_.expenses;
            }
            const std::int64_t revenues = 4 + target_ / 250;
            for (std::int64_t i = 0; i < revenues; ++i) {
                const sys_days day = first + rng_.days_between(0, 364);
                const Line& l = pick_line(revenue_lines);
                if (day > today_) continue;
                Revenue r;
                r.collection_id = collection_id_;
                r.revenue_date = iso(day);
                r.category = l.category;
                r.description = rng_.pick(l.descriptions);
                r.amount = rng_.cents(l.lo, l.hi);
                if (l.about_a_bird) r.related_bird_id = bird_present_on(day);
                repos_.revenues.create(conn, r);
                ++counts_.revenues;
            }
        }
    }

    Repositories& repos_;
    Rng& rng_;
    RingBook& rings_;
    AviaryCounts& counts_;
    const SpeciesPlan& plan_;
    std::int64_t collection_id_;
    std::int64_t target_;
    const sys_days today_ = AviaryGenerator::today();
    // Birds are only ever added, so an index stays valid where a reference may not.
    std::vector<Stock> stock_;
    // The last register number given out in each laying year.
    std::map<int, int> registers_;
};

}  // namespace

// Zero is allowed: the collections and the typed entries are still written, but no birds and no
// treatments.
AviaryGenerator::AviaryGenerator(AviaryOptions options) : options_(options) {
    if (options_.birds < 0) throw std::invalid_argument("the number of birds cannot be negative");
}

// A fixed day instead of the real one, so that ages, open clutches and statuses do not depend on
// when the generator runs.
sys_days AviaryGenerator::today() { return day_of(2025, 6, 15); }

AviaryCounts AviaryGenerator::generate(const DatabaseManager& db) const {
    Rng rng(options_.seed);
    RingBook rings;
    Repositories repos(db);
    CollectionRepository collections(db);
    AviaryCounts counts;

    const auto& plans = species_plans();
    std::vector<SpeciesBuilder> builders;
    // Reserving up front spares copying or moving builders, with all their stock, as the list
    // grows.
    builders.reserve(plans.size());
    std::int64_t given = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // The last species takes what rounding leaves, so the sizes add up to the number asked
        // for. For 10 birds the shares give 4, 2, 1, 1 and 0, and the last gets 2.
        const std::int64_t size =
            i + 1 == plans.size() ? options_.birds - given : options_.birds * plans[i].share_percent / 100;
        given += size;
        const Collection species = collections.create(plans[i].tab);
        ++counts.species;
        builders.emplace_back(repos, rng, rings, counts, plans[i], *species.id, size);
        builders.back().run(db);
    }

    HealthService health(db, nullptr, {});
    // Needs the stock that run() filled, which is why the builders are kept after their seasons
    // are done.
    for (auto& b : builders) b.treatments(health);
    if (counts.birds > 0) {
        // One treatment of the whole aviary, listed under every species.
        TreatmentPayload p;
        p.mode = "general";
        p.all_collections = true;
        p.name = "Probióticos de outono";
        p.treatment_type = "Prevenção";
        p.product_name = "Probiótico aviário";
        p.dose = "1 colher por litro";
        p.frequency = "Diária";
        // Works out to 8 October 2024, which keeps the autumn in the name true as long as today()
        // stays put.
        p.start_date = iso(today() - days{250});
        p.end_date = iso(today() - days{243});
        p.status = "Concluído";
        p.exclude_inactive = true;
        health.create_treatment(p);
        ++counts.treatments;
    }
    return counts;
}

// Installs a clock that stands still on the generator's day. Neither generate() nor
// generate_file() calls it, so whoever reads the data as of that day has to.
void AviaryGenerator::freeze_clock() {
    const std::chrono::year_month_day d{today()};
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 15 June 2025 becomes 125, 5 and 15.
    tm.tm_year = static_cast<int>(d.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(d.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(d.day()));
    // Noon local time is far from midnight, so a shift of an hour or a few cannot change the date.
    tm.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies.
    tm.tm_isdst = -1;
    set_clock(std::make_shared<FixedClock>(std::chrono::system_clock::from_time_t(std::mktime(&tm))));
}

void AviaryGenerator::generate_file(const std::filesystem::path& path, const AviaryOptions& options) {
    std::cerr << fmt::format("Generating an aviary of {} birds in {} ...\n", options.birds, path.string());
    // The steady clock does not jump with the system time, so the duration is reliable.
    const auto started = std::chrono::steady_clock::now();
    const DatabaseManager db(path);
    // Has to come before generate(), which starts writing at once.
    db.initialize();
    const AviaryCounts c = AviaryGenerator(options).generate(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cerr << fmt::format(
        "  {} species, {} birds ({} with parents), {} pairs, {} clutches ({} egg rows), {} expenses, {} revenues, "
        "{} treatments in {:.1f} s\n",
        c.species, c.birds, c.parent_links, c.pairs, c.clutches, c.eggs, c.expenses, c.revenues, c.treatments,
        seconds);
}

}  // namespace tavrelin::bench
