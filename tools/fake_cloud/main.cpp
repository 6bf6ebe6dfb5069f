// The tests' fake cloud backend on its own, on loopback, with a demo account holding records, so
// the cloud path can be tried without a real backend. A developer tool, not part of the program.
//
//   tavrelin_fake_cloud [data folder]
//
// With a data folder, its supabase_sync.json is pointed at the fake (and switched on).
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/cloud_demo.h"
#include "support/fake_supabase.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

void point_settings_at(const std::filesystem::path& data_dir, const std::string& url) {
    const auto file = data_dir / "supabase_sync.json";
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    if (std::ifstream in(file); in) {
        settings = nlohmann::ordered_json::parse(in, nullptr, false);
        if (!settings.is_object()) settings = nlohmann::ordered_json::object();
    }
    settings["enabled"] = true;
    settings["url"] = url;
    settings["key"] = tavrelin::testing::FakeSupabase::API_KEY;
    std::filesystem::create_directories(data_dir);
    std::ofstream(file) << settings.dump(2) << '\n';
    std::cout << "Definições da cloud escritas em " << file.string() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    using tavrelin::testing::DEMO_EMAIL;
    using tavrelin::testing::DEMO_PASSWORD;
    tavrelin::testing::FakeSupabase fake;
    const auto demo = tavrelin::testing::seed_demo_account(fake);

    std::cout << "Backend falso da Tavrelin Cloud em " << fake.base_url() << '\n'
              << "Chave (key): " << tavrelin::testing::FakeSupabase::API_KEY << '\n'
              << "Conta de demonstração: " << DEMO_EMAIL << " / " << DEMO_PASSWORD << " (" << demo.records
              << " registos)\n";
    if (argc > 1) point_settings_at(argv[1], fake.base_url());
    std::cout << "Ctrl+C termina." << std::endl;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
