// Map matching over the Monaco network tiled 1, 9 and 100 times (about 10^3, 10^4 and 1.1 10^5
// roads), with traces of 10^2, 10^3 and 10^4 points that wander over routes of the first tile:
// a point every 5 m along the centre lines, moved by up to 3 m; Radius 15 m and buffer 25 m in
// degrees, default switches. "points/s" counts the whole call; the box look-up of the same
// box, timed alone after each call in the same run, is "lookup_us" ("lookup_share" of the
// call), and "points/s_no_lookup" leaves it out. The CPU column holds the call and the look-up
// run after it.
// The distance kernel runs against a loop that only reads and sums the same two arrays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <monaco.hpp>
#include <numbers>
#include <random>
#include <roadnetwork/model.hpp>
#include <roadnetwork/operations/distances.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;
using Doubles = std::vector<double>;

constexpr double perMetre = 8.98319244693179e-06;
constexpr double radius = 15 * perMetre;
constexpr double buffer = 25 * perMetre;

struct Trace {
  Doubles lon, lat;
};

// A walk over the roads of the first tile that keep 200 m from its east and west edges, so
// that the box never reaches another tile: along each centre line a point every 5 m, moved by
// up to 3 m, then on along a road leaving its end node, or anywhere when none does.
Trace wander(std::size_t n) {
  static std::vector<monaco::RoadRow> const rows = monaco::readRoads(ROADNETWORK_MONACO_DIR);
  double west = 180, east = -180;
  for (auto const& r : rows) {
    for (double x : r.longitudes) {
      west = std::min(west, x);
      east = std::max(east, x);
    }
  }
  double const lonPerMetre = perMetre / std::cos(43.73 * std::numbers::pi / 180);
  double const margin = 200 * lonPerMetre;
  std::vector<std::size_t> inside;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto const [lo, hi] = std::minmax_element(rows[r].longitudes.begin(), rows[r].longitudes.end());
    if (*lo > west + margin && *hi < east - margin) {
      inside.push_back(r);
    }
  }
  std::mt19937_64 random(n);
  std::uniform_real_distribution<double> unit(0, 1);
  Trace t;
  std::size_t road = inside[random() % inside.size()];
  while (t.lon.size() < n) {
    auto const& r = rows[road];
    double carry = 0;
    for (std::size_t k = 0; k + 1 < r.longitudes.size() && t.lon.size() < n; ++k) {
      double const dx = (r.longitudes[k + 1] - r.longitudes[k]) / lonPerMetre;
      double const dy = (r.latitudes[k + 1] - r.latitudes[k]) / perMetre;
      double const length = std::hypot(dx, dy);
      for (double s = carry; s < length && t.lon.size() < n; s += 5) {
        double const f = s / length;
        double const angle = 2 * std::numbers::pi * unit(random);
        double const m = 3 * std::sqrt(unit(random));
        t.lon.push_back(r.longitudes[k] + f * (r.longitudes[k + 1] - r.longitudes[k]) +
                        m * std::cos(angle) * lonPerMetre);
        t.lat.push_back(r.latitudes[k] + f * (r.latitudes[k + 1] - r.latitudes[k]) +
                        m * std::sin(angle) * perMetre);
        carry = s + 5 - length;
      }
    }
    std::vector<std::size_t> onward;
    for (std::size_t q : inside) {
      if (rows[q].start == r.end && q != road) {
        onward.push_back(q);
      }
    }
    road = onward.empty() ? inside[random() % inside.size()] : onward[random() % onward.size()];
  }
  return t;
}

struct Network {
  explicit Network(std::size_t tiles) {
    (void)MetaPackageZorvani::getInstance();
    network = monaco::load(model, ROADNETWORK_MONACO_DIR, tiles);
    manager = BackingStoreManager::create(model, {});
    matching = MapMatching::create(model, {});
  }
  ~Network() { network->destroy(); }
  kelv::Model model = kelv::Model::create(u"bench");
  RoadNetwork network;
  BackingStoreManager manager;
  MapMatching matching;
};

Network& network(std::size_t tiles) {
  static std::map<std::size_t, std::unique_ptr<Network>> made;
  auto& n = made[tiles];
  if (!n) {
    n = std::make_unique<Network>(tiles);
  }
  return *n;
}

Trace const& trace(std::size_t n) {
  static std::map<std::size_t, Trace> made;
  auto [at, fresh] = made.try_emplace(n);
  if (fresh) {
    at->second = wander(n);
  }
  return at->second;
}

// Arguments: tiles, points.
void Match(benchmark::State& state) {
  Network& w = network(static_cast<std::size_t>(state.range(0)));
  Trace const& t = trace(static_cast<std::size_t>(state.range(1)));
  // The same box looked up alone after each call, so that both see the same state of the
  // machine; the benchmark's own time is that of the calls.
  auto const [lonMin, lonMax] = std::minmax_element(t.lon.begin(), t.lon.end());
  auto const [latMin, latMax] = std::minmax_element(t.lat.begin(), t.lat.end());
  double const m = buffer + buffer;
  std::size_t roads = 0;
  double matchTime = 0, lookupTime = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto const t0 = Clock::now();
    w.matching->findRoadsByNodeProximityInDeg(t.lat, t.lon, radius, buffer);
    auto const t1 = Clock::now();
    roads = w.manager->findRoadsByNodeLocation(*lonMin - m, *lonMax + m, *latMin - m, *latMax + m)
                .size();
    auto const t2 = Clock::now();
    double const call = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(call);
    matchTime += call;
    lookupTime += std::chrono::duration<double>(t2 - t1).count();
  }
  double const perCall = matchTime / static_cast<double>(state.iterations());
  double const lookup = lookupTime / static_cast<double>(state.iterations());
  double const points = static_cast<double>(t.lon.size());
  state.counters["points/s"] = points / perCall;
  state.counters["lookup_us"] = lookup * 1e6;
  state.counters["box_roads"] = static_cast<double>(roads);
  state.counters["found"] = static_cast<double>(w.matching->getFoundRoadIDs().size());
  state.counters["lookup_share"] = lookup / perCall;
  state.counters["points/s_no_lookup"] = points / (perCall - lookup);
}
BENCHMARK(Match)->ArgsProduct({{1, 9, 100}, {100, 1000, 10000}})->Unit(benchmark::kMicrosecond);

Doubles randomDegrees(std::size_t n, double lo, double hi, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  Doubles v(n);
  for (double& x : v) {
    x = d(random);
  }
  return v;
}

void Kernel(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  Doubles const lon = randomDegrees(n, 7.40, 7.44, 1), lat = randomDegrees(n, 43.72, 43.75, 2);
  for (auto _ : state) {
    Doubles d = approxGreatCircleDistance(7.42, 43.73, lon, lat, 0, 0);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Kernel)->Arg(1000)->Arg(10000)->Arg(1000000)->Arg(10000000);

void ReadBothArrays(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  Doubles const lon = randomDegrees(n, 7.40, 7.44, 1), lat = randomDegrees(n, 43.72, 43.75, 2);
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      sum += lon[i] + lat[i];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadBothArrays)->Arg(1000)->Arg(10000)->Arg(1000000)->Arg(10000000);

}  // namespace
