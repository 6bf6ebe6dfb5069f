#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_context.h"
#include "services/clutch_service.h"
#include "shell/main_window.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::modules {
class PairsController;
class PairsView;
class BirthsController;
class BirthsView;
}  // namespace tavrelin::modules

namespace tavrelin::testing {

// The real main window over a fresh data folder with the species "Canários" current, and the
// helpers that seed birds, pairs and clutches through the services (so their events fire).
class BreedingPagesTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::int64_t bird(const std::string& ring, const std::string& sex, const std::string& name = "",
                      const std::string& status = "Ativa");
    std::int64_t pair(std::int64_t male, std::int64_t female, const std::string& start = "2026-01-10");
    // Ends the pair (through the service, on the given date).
    void end_pair(std::int64_t pair_id, const std::string& end = "2026-02-01");
    std::int64_t clutch(std::int64_t pair_id, std::vector<ClutchEggData> eggs = {}, bool closed = false,
                        const std::string& lay = "2026-03-01");
    std::int64_t other_species(const std::string& name = "Periquitos");
    // The male "Rei" (M-1) and an unnamed female (F-1) in an active pair: male_, female_, pair_id_.
    void add_first_pair();

    void show(const std::string& page_key);
    modules::PairsController& pairs() const;
    modules::PairsView& pairs_view() const;
    modules::BirthsController& births() const;
    modules::BirthsView& births_view() const;
    QString status() const;
    template <class T>
    T* find(const QWidget& in, const char* name) const {
        return in.findChild<T*>(QString::fromLatin1(name));
    }

    ScopedPrompter prompter_;
    FrozenClock clock_{"2026-03-15 10:30:00"};
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<ui::MainWindow> window_;
    std::int64_t species_ = 0;
    std::int64_t male_ = 0, female_ = 0, pair_id_ = 0;
};

// An egg row: its lay date, hatch date, ring and chick status (the others empty).
ClutchEggData egg(const std::string& lay, const std::string& hatch = "", const std::string& ring = "",
                  const std::string& bird_status = "");

}  // namespace tavrelin::testing
