#pragma once

#include <QApplication>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "launcher/composition_root.h"
#include "modules/aves/bird_fields.h"
#include "services/bird_service.h"
#include "services/collection_service.h"
#include "services/pair_service.h"
#include "support/test_support.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {

// The program's own context over a temporary data folder, two species ("Canários" current) and a
// scripted prompter: what every test of the birds windows starts from.
class AvesTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        launcher::ensure_directories(dir_.paths(), false, {});
        context_ = launcher::build_context(dir_.paths());
        species_ = *context_->collection_service->create_collection("Canários").id;
        other_species_ = *context_->collection_service->create_collection("Periquitos").id;
        context_->current_collection_id = species_;
    }

    AppContext& context() { return *context_; }
    const BirdService& birds() { return *context_->bird_service; }

    // A bird of the current species; `data` fills the rest.
    Bird add_bird(const std::string& ring, const std::string& sex = "M", BirdData data = {}) {
        data.ring_number = ring;
        data.sex = sex;
        return birds().create_bird(data);
    }
    std::int64_t add_pair(const Bird& male, const Bird& female, const std::string& start = "2025-05-01") {
        PairData p;
        p.male_bird_id = male.id;
        p.female_bird_id = female.id;
        p.start_date = start;
        return *context_->pair_service->create_pair(p).id;
    }
    // The message boxes shown, as "title | text".
    std::vector<QString> boxes() const {
        std::vector<QString> out;
        for (const auto& c : prompter_->calls())
            if (c.kind != ScriptedPrompter::Kind::Text && c.kind != ScriptedPrompter::Kind::OpenFile)
                out.push_back(c.title + " | " + c.text);
        return out;
    }

    FrozenClock clock_{"2026-03-15 10:30:00"};
    ScopedPrompter prompter_;
    std::unique_ptr<AppContext> context_;
    std::int64_t species_ = 0;
    std::int64_t other_species_ = 0;
};

}  // namespace tavrelin::testing
