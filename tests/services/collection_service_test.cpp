/*
 * Exercises CollectionService on a test database and looks at three results of each call: the
 * species returned, the sentence of a refusal and the events published. The fixture subscribes to
 * the three collection events and flattens each one into a string in a shared log, so names, ids
 * and order are compared as one vector. Creating and deleting publish too, which is why tests
 * clear the log after their setup calls. Refusals are compared with the full Portuguese sentence
 * carried by the DomainError.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "services/collection_service.h"
#include "support/repo_clutch_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
using namespace tavrelin::testing::repo_clutch;

namespace {

class CollectionServiceTest : public ::testing::Test {
protected:
    FrozenClock frozen;
    TestDb t;
    EventBus bus;
    // Declared after t and bus because members are initialised in declaration order and the
    // service is built from both.
    CollectionService service{CollectionRepository{t.db}, bus};
    std::vector<std::string> events;

    void SetUp() override {
        for (const char* name : {events::COLLECTIONS_CHANGED, events::COLLECTION_CHANGED, events::COLLECTION_DELETED}) {
            // name is captured by value: the loop variable is gone by the time an event fires.
            bus.subscribe(name, [this, name](const EventArg& arg) {
                std::string entry = name;
                // An id in the argument becomes a suffix: id 3 on collection_deleted is logged as
                // "collection_deleted(3)", while collections_changed, logged without one, stays
                // bare.
                if (const auto* id = std::get_if<std::int64_t>(&arg)) entry += "(" + std::to_string(*id) + ")";
                events.push_back(entry);
            });
        }
    }

    // The sentence of the refusal, "" when the call went through.
    static std::string refusal(const std::function<void()>& call) {
        // A DomainError is the one exception that counts as a refusal; another type escapes the
        // helper and fails the test.
        try {
            call();
        } catch (const DomainError& e) {
            return e.what();
        }
        return "";
    }

    std::string id_of(const Collection& c) const { return std::to_string(*c.id); }
};

TEST_F(CollectionServiceTest, CreateTrimsAndRefusesBlankOrTakenNames) {
    const auto canarios = service.create_collection("  Canários \t");
    EXPECT_EQ(canarios.name, "Canários");
    EXPECT_EQ(events, (std::vector<std::string>{"collections_changed"}));
    events.clear();

    struct Case {
        const char* name;
        const char* sentence;
    };
    // Names are trimmed before they are compared, and only unaccented letters fold. " CANáRIOS "
    // loses its blanks and, its á being lower case already, meets the stored "Canários".
    const std::vector<Case> cases = {
        {"   ", "O nome da espécie é obrigatório."},
        {"", "O nome da espécie é obrigatório."},
        {"canários", "Já existe uma aba com esse nome."},
        {" CANáRIOS ", "Já existe uma aba com esse nome."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(refusal([&] { service.create_collection(k.name); }), k.sentence);
    }
    // A refused name leaves no trace: no event, and still the one species created above.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(service.list_collections().size(), 1u);

    // An accented capital is another letter to the data store: a second species.
    const auto accented = service.create_collection("CANÁRIOS");
    EXPECT_NE(accented.id, canarios.id);
    EXPECT_EQ(service.list_collections().size(), 2u);
}

TEST_F(CollectionServiceTest, ADeletedSpeciesNameCanBeCreatedAgain) {
    const auto first = service.create_collection("Canários");
    service.delete_collection(*first.id);
    events.clear();

    const auto again = service.create_collection("Canários");
    // The deleted row is revived under its old id instead of a second row being inserted.
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(service.get_collection(*first.id)->name, "Canários");
    EXPECT_EQ(events, (std::vector<std::string>{"collections_changed"}));

    // The tombstone of another case stays and the new species is a new row.
    const auto lower = service.create_collection("periquitos");
    service.delete_collection(*lower.id);
    const auto upper = service.create_collection("Periquitos");
    EXPECT_NE(upper.id, lower.id);
}

TEST_F(CollectionServiceTest, RenameChecksNameAndSpeciesThenAnnouncesBothEvents) {
    const auto a = service.create_collection("Canários");
    const auto b = service.create_collection("Periquitos");
    const auto gone = service.create_collection("Agapornis");
    service.delete_collection(*gone.id);
    events.clear();

    struct Case {
        std::int64_t id;
        const char* name;
        const char* sentence;
    };
    // The clash with a living species ignores case, so "PERIQUITOS" meets b and gives the
    // taken-name sentence. The name of a deleted species gives the general sentence instead.
    const std::vector<Case> cases = {
        {*a.id, "  ", "O nome da espécie é obrigatório."},
        {*gone.id, "Outro", "Espécie não encontrada."},
        {9999, "Outro", "Espécie não encontrada."},
        {*a.id, "PERIQUITOS", "Já existe uma aba com esse nome."},
        {*a.id, "Agapornis", "Não foi possível renomear a espécie."},  // held by the tombstone
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(refusal([&] { service.rename_collection(k.id, k.name); }), k.sentence);
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(service.get_collection(*a.id)->name, "Canários");

    // A species does not clash with itself, so changing just the case of its own name is accepted.
    const auto renamed = service.rename_collection(*a.id, " CANáRIOS ");
    EXPECT_EQ(renamed.name, "CANáRIOS");
    EXPECT_EQ(renamed.id, a.id);
    // The order is part of the check: the list event comes first, then the one carrying the id.
    EXPECT_EQ(events, (std::vector<std::string>{"collections_changed", "collection_changed(" + id_of(a) + ")"}));
    EXPECT_EQ(service.get_collection(*b.id)->name, "Periquitos");
}

TEST_F(CollectionServiceTest, DeleteReturnsTheSpeciesAsItWasAndAnnouncesIt) {
    const auto a = service.create_collection("Canários");
    const auto bird = add_bird(t.db, *a.id, "Rei", "PT-1", "M");
    events.clear();

    const auto deleted = service.delete_collection(*a.id);
    EXPECT_EQ(deleted.id, a.id);
    EXPECT_EQ(deleted.name, "Canários");
    EXPECT_EQ(events, (std::vector<std::string>{"collections_changed", "collection_deleted(" + id_of(a) + ")"}));
    EXPECT_FALSE(service.get_collection(*a.id));
    // The query has no filter on deleted_at, so zero means the bird's row has left the table and
    // was not merely marked as deleted.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE id = " + std::to_string(bird)), 0);
    events.clear();

    EXPECT_EQ(refusal([&] { service.delete_collection(*a.id); }), "Espécie não encontrada.");
    EXPECT_TRUE(events.empty());
}

}  // namespace
