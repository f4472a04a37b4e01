#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/channel.hpp"

namespace vellix_core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndReportsClosedOnceEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  {
    Sender<int> copy = tx;  // a copy is a sender of its own
    ASSERT_TRUE(copy.send(3));
  }
  int v = 0;
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Ok);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(rx.recv(v), RecvStatus::Ok);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(rx.recv_for(10ms, v), RecvStatus::Ok);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
  EXPECT_EQ(rx.recv_for(20ms, v), RecvStatus::Timeout);

  ASSERT_TRUE(tx.send(4));
  { auto gone = std::move(tx); }
  // Values queued before the last sender left are still delivered, then Closed for good.
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Ok);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
  EXPECT_EQ(rx.recv(v), RecvStatus::Closed);
  EXPECT_EQ(rx.recv_for(1s, v), RecvStatus::Closed);
}

TEST(Channel, BlockingReceiveWakesWhenTheLastSenderEnds) {
  auto [tx, rx] = make_channel<int>();
  std::thread producer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(tx); }
  });
  int v = 0;
  EXPECT_EQ(rx.recv(v), RecvStatus::Closed);
  producer.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<std::vector<int>>();
  ASSERT_TRUE(tx.send({1, 2}));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send({3}));
  EXPECT_FALSE(tx.receiver_alive());
}

// Several producers and one consumer: nothing lost, nothing duplicated, per-producer order kept.
TEST(Channel, ManyProducersOneConsumer) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx = tx]() {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  { auto gone = std::move(tx); }  // only the producers' copies remain

  std::vector<int> next(kProducers, 0);
  std::pair<int, int> item;
  int received = 0;
  while (rx.recv_for(10s, item) == RecvStatus::Ok) {
    ASSERT_EQ(item.second, next[item.first]) << "producer " << item.first;
    ++next[item.first];
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kPerProducer);
  EXPECT_EQ(rx.try_recv(item), RecvStatus::Closed);
}

// Dropping the receiver mid-stream stops every producer at its next send.
TEST(Channel, ProducersStopWhenTheConsumerLeaves) {
  auto [tx, rx] = make_channel<int>();
  std::atomic<int> stopped{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([tx = tx, &stopped]() {
      while (tx.send(1)) std::this_thread::yield();
      ++stopped;
    });
  }
  int v = 0;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rx.recv(v), RecvStatus::Ok);
  { auto gone = std::move(rx); }
  for (auto& t : producers) t.join();
  EXPECT_EQ(stopped.load(), 3);
}

}  // namespace
}  // namespace vellix_core
