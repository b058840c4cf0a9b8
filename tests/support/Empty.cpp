// Keeps the support library non-empty while no helper file exists yet.
namespace kavo_test_support {}
