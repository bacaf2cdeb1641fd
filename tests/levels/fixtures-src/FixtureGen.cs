// Reference level and offline-inventory files written by the platform's
// standard binary object serializer, for the tests in tests/levels.
//
// Not built by CMake, and the tests do not need it: the files it writes are
// committed under tests/levels/data. See README.md beside this file for how to
// run it again.
//
//   FixtureGen gen DIR            write every fixture into DIR
//   FixtureGen check FILE...      read each file back and print it as typed JSON
//   FixtureGen bench FILE [N]     time serialize and deserialize of a level file
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.Serialization.Formatters;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;
using System.Threading;

[assembly: AssemblyVersion("1.0.0.0")]

[Serializable]
public class SerializableLevel {
  public string map;
  public List<SerializableProp> props = new List<SerializableProp>();
}

[Serializable]
public class SerializableProp {
  public string name;
  public float uniqueId;
  public SerializableVector3 position;
  public SerializableQuaternion rotation;
  public bool isKinematic;
  public Dictionary<string, object> instantiationData;
  public Dictionary<string, object> runtimeData;
}

[Serializable]
public struct SerializableVector3 {
  public float x;
  public float y;
  public float z;
  public SerializableVector3(float x, float y, float z) { this.x = x; this.y = y; this.z = z; }
  public override string ToString() { return string.Format("[{0}, {1}, {2}]", x, y, z); }
}

[Serializable]
public struct SerializableQuaternion {
  public float x;
  public float y;
  public float z;
  public float w;
  public SerializableQuaternion(float x, float y, float z, float w) {
    this.x = x; this.y = y; this.z = z; this.w = w;
  }
}

namespace Backend {
[Serializable]
public class InventoryItem {
  public string ItemId;
  public string ItemInstanceId;
  public string ItemClass;
  public int? RemainingUses;
  public uint UnitPrice;
  public string UnitCurrency;
  public string DisplayName;
}
}

public static class FixtureGen {
  static void Write(string dir, string name, object graph, FormatterTypeStyle style) {
    var formatter = new BinaryFormatter();
    formatter.TypeFormat = style;
    using (var file = File.Create(Path.Combine(dir, name))) formatter.Serialize(file, graph);
    Console.WriteLine("wrote " + name);
  }

  static void Write(string dir, string name, object graph) {
    Write(dir, name, graph, FormatterTypeStyle.TypesAlways);
  }

  static SerializableProp Prop(string name, float uniqueId, SerializableVector3 position,
                               SerializableQuaternion rotation, bool kinematic,
                               Dictionary<string, object> inst, Dictionary<string, object> runtime) {
    var p = new SerializableProp();
    p.name = name;
    p.uniqueId = uniqueId;
    p.position = position;
    p.rotation = rotation;
    p.isKinematic = kinematic;
    p.instantiationData = inst;
    p.runtimeData = runtime;
    return p;
  }

  // Every value type a level dictionary may hold, nesting, null, non-Latin text,
  // a dictionary that held entries and was emptied, one that never held any,
  // a missing dictionary and a key string shared between two dictionaries.
  static SerializableLevel MixedLevel() {
    var level = new SerializableLevel();
    level.map = "Город";
    level.props = new List<SerializableProp>(8);

    var properties = new Dictionary<string, object>();
    properties["color"] = "Red";
    properties["brightness"] = 0.75f;
    properties["enabled"] = true;
    properties["count"] = 3;
    var inst = new Dictionary<string, object>();
    inst["propertiesData"] = properties;
    inst["int"] = 42;
    inst["negative"] = -2147483648;
    inst["float"] = 0.1f;
    inst["bool"] = false;
    inst["text"] = "Привет, 世界 😀";
    inst["empty text"] = "";
    inst["none"] = null;
    inst["floats"] = new List<float> { 1f, 2.5f, -0.0f, float.MaxValue, float.Epsilon };
    inst["no floats"] = new List<float>();
    var level3 = new Dictionary<string, object>();
    level3["deep"] = 1;
    var level2 = new Dictionary<string, object>();
    level2["level3"] = level3;
    var nested = new Dictionary<string, object>();
    nested["level2"] = level2;
    inst["nested"] = nested;
    inst["ключ"] = "значение";
    var runtime = new Dictionary<string, object>();
    runtime["connectedIds"] = new List<float> { 14f, 40.5f };
    runtime["signal"] = true;
    level.props.Add(Prop("Lamp", 12.5f, new SerializableVector3(1.5f, -2.25f, 3f),
                         new SerializableQuaternion(0f, 0.7071068f, 0f, 0.7071068f), true, inst, runtime));

    var emptied = new Dictionary<string, object>();
    emptied["connectedIds"] = new List<float> { 12.5f };
    emptied["signal"] = false;
    emptied.Clear();
    level.props.Add(Prop("Button", 14f, new SerializableVector3(-3f, 0.5f, 1f),
                         new SerializableQuaternion(0f, 0f, 0f, 1f), false, null, emptied));

    level.props.Add(Prop("Crate", 40.5f, new SerializableVector3(4f, 4.5f, 0f),
                         new SerializableQuaternion(0.5f, -0.5f, 0.5f, -0.5f), false,
                         new Dictionary<string, object>(), null));
    return level;
  }

  // A level of devices with wires and settings, the size of a large saved room.
  static SerializableLevel BigLevel(int count) {
    string[] names = { "Lamp", "Button", "LogicGate", "Timer", "PropSpawner", "Crate", "Monitor" };
    var level = new SerializableLevel();
    level.map = "Construct";
    for (int i = 0; i < count; i++) {
      var position = new SerializableVector3(i % 40 - 20f, 0.5f + i / 400f, i / 40 * 1.25f);
      float uniqueId = position.x * position.x + position.y * position.y + position.z * position.z;
      string name = names[i % names.Length];
      var properties = new Dictionary<string, object>();
      properties["color"] = i % 2 == 0 ? "Red" : "Blue";
      properties["mass"] = 1f + i % 5;
      var inst = new Dictionary<string, object>();
      inst["propertiesData"] = properties;
      inst["delay"] = 0.25f * (i % 8);
      inst["gateType"] = i % 4;
      inst["spawnName"] = "Crate";
      inst["inverted"] = i % 3 == 0;
      var runtime = new Dictionary<string, object>();
      runtime["connectedIds"] = new List<float> { uniqueId + 1f, uniqueId + 2f };
      runtime["signal"] = i % 2 == 1;
      level.props.Add(Prop(name, uniqueId, position, new SerializableQuaternion(0f, 0f, 0f, 1f),
                           i % 3 == 0, inst, runtime));
    }
    return level;
  }

  static Backend.InventoryItem Item(string id, string instance, string cls, int? uses, uint price,
                                    string currency, string display) {
    var item = new Backend.InventoryItem();
    item.ItemId = id;
    item.ItemInstanceId = instance;
    item.ItemClass = cls;
    item.RemainingUses = uses;
    item.UnitPrice = price;
    item.UnitCurrency = currency;
    item.DisplayName = display;
    return item;
  }

  static void Generate(string dir) {
    Directory.CreateDirectory(dir);
    Write(dir, "level-mixed.save", MixedLevel());
    Write(dir, "level-mixed-untyped.save", MixedLevel(), FormatterTypeStyle.TypesWhenNeeded);
    var empty = new SerializableLevel();
    empty.map = "Flatland";
    Write(dir, "level-empty.save", empty);
    var roomy = new SerializableLevel();
    roomy.map = "Flatland";
    roomy.props = new List<SerializableProp>(300);
    roomy.props.Add(Prop("Crate", 0f, new SerializableVector3(0f, 0f, 0f),
                         new SerializableQuaternion(0f, 0f, 0f, 1f), false, null, null));
    roomy.props.Add(Prop("Crate", 0f, new SerializableVector3(0f, 0f, 0f),
                         new SerializableQuaternion(0f, 0f, 0f, 1f), true, null, null));
    Write(dir, "level-capacity-300.save", roomy);
    Write(dir, "level-980.save", BigLevel(980));

    var items = new List<Backend.InventoryItem>();
    items.Add(Item("Prisoner", null, "Player", null, 0, null, null));
    items.Add(Item("Medkit", "5F2A9C01", "Item", 5, 250, "GM", "Аптечка"));
    items.Add(Item("Jetpack", "77AB", "Item", 0, 4000000000u, "VM", "Jetpack"));
    Write(dir, "offline-items.save", items);
    Write(dir, "offline-items-empty.save", new List<Backend.InventoryItem>());
  }

  // ---- typed JSON dump, the same shape as the sandbox-level tool prints ----

  static string Quote(string s) {
    var b = new StringBuilder("\"");
    foreach (char c in s) {
      if (c == '"' || c == '\\') b.Append('\\').Append(c);
      else if (c < 0x20) b.AppendFormat("\\u{0:x4}", (int)c);
      else b.Append(c);
    }
    return b.Append('"').ToString();
  }

  static string Num(float f) {
    if (float.IsNaN(f)) return "\"NaN\"";
    if (float.IsPositiveInfinity(f)) return "\"Infinity\"";
    if (float.IsNegativeInfinity(f)) return "\"-Infinity\"";
    if (f == 0 && 1 / f < 0) return "-0";
    return f.ToString("R", CultureInfo.InvariantCulture);
  }

  static string Value(object v) {
    if (v == null) return "null";
    if (v is int) return "{\"int\": " + ((int)v).ToString(CultureInfo.InvariantCulture) + "}";
    if (v is float) return "{\"float\": " + Num((float)v) + "}";
    if (v is bool) return "{\"bool\": " + ((bool)v ? "true" : "false") + "}";
    if (v is string) return "{\"string\": " + Quote((string)v) + "}";
    if (v is List<float>) {
      var parts = new List<string>();
      foreach (var f in (List<float>)v) parts.Add(Num(f));
      return "{\"floats\": [" + string.Join(", ", parts) + "]}";
    }
    if (v is Dictionary<string, object>) return "{\"dict\": " + Dict((Dictionary<string, object>)v) + "}";
    throw new Exception("unexpected value type " + v.GetType());
  }

  static string Dict(Dictionary<string, object> d) {
    if (d == null) return "null";
    var parts = new List<string>();
    foreach (var e in d) parts.Add(Quote(e.Key) + ": " + Value(e.Value));
    return "{" + string.Join(", ", parts) + "}";
  }

  static string Str(string s) { return s == null ? "null" : Quote(s); }

  static string Dump(object root) {
    var b = new StringBuilder();
    var level = root as SerializableLevel;
    if (level != null) {
      b.Append("{\"type\": \"SerializableLevel\", \"map\": ").Append(Str(level.map)).Append(", \"props\": [");
      for (int i = 0; i < level.props.Count; i++) {
        var p = level.props[i];
        if (i > 0) b.Append(", ");
        b.Append("{\"name\": ").Append(Str(p.name))
         .Append(", \"uniqueId\": ").Append(Num(p.uniqueId))
         .Append(", \"position\": [").Append(Num(p.position.x)).Append(", ").Append(Num(p.position.y))
         .Append(", ").Append(Num(p.position.z)).Append("]")
         .Append(", \"rotation\": [").Append(Num(p.rotation.x)).Append(", ").Append(Num(p.rotation.y))
         .Append(", ").Append(Num(p.rotation.z)).Append(", ").Append(Num(p.rotation.w)).Append("]")
         .Append(", \"isKinematic\": ").Append(p.isKinematic ? "true" : "false")
         .Append(", \"instantiationData\": ").Append(Dict(p.instantiationData))
         .Append(", \"runtimeData\": ").Append(Dict(p.runtimeData)).Append("}");
      }
      return b.Append("]}").ToString();
    }
    var items = root as List<Backend.InventoryItem>;
    if (items != null) {
      b.Append("{\"type\": \"InventoryList\", \"items\": [");
      for (int i = 0; i < items.Count; i++) {
        var it = items[i];
        if (i > 0) b.Append(", ");
        b.Append("{\"ItemId\": ").Append(Str(it.ItemId))
         .Append(", \"ItemInstanceId\": ").Append(Str(it.ItemInstanceId))
         .Append(", \"ItemClass\": ").Append(Str(it.ItemClass))
         .Append(", \"RemainingUses\": ").Append(it.RemainingUses.HasValue ? it.RemainingUses.Value.ToString() : "null")
         .Append(", \"UnitPrice\": ").Append(it.UnitPrice.ToString(CultureInfo.InvariantCulture))
         .Append(", \"UnitCurrency\": ").Append(Str(it.UnitCurrency))
         .Append(", \"DisplayName\": ").Append(Str(it.DisplayName)).Append("}");
      }
      return b.Append("]}").ToString();
    }
    throw new Exception("unexpected root type " + root.GetType());
  }

  static int Check(string[] files) {
    int failures = 0;
    foreach (var path in files) {
      try {
        using (var file = File.OpenRead(path)) Console.WriteLine(Dump(new BinaryFormatter().Deserialize(file)));
      } catch (Exception e) {
        Console.Error.WriteLine(path + ": " + e.GetType().Name + ": " + e.Message);
        failures++;
      }
    }
    return failures == 0 ? 0 : 1;
  }

  static int Bench(string path, int iterations) {
    object graph;
    using (var file = File.OpenRead(path)) graph = new BinaryFormatter().Deserialize(file);
    var formatter = new BinaryFormatter();
    byte[] bytes = null;
    for (int i = 0; i < 5; i++) {  // warm the JIT
      var warm = new MemoryStream();
      formatter.Serialize(warm, graph);
      bytes = warm.ToArray();
      formatter.Deserialize(new MemoryStream(bytes));
    }
    var watch = Stopwatch.StartNew();
    for (int i = 0; i < iterations; i++) {
      var stream = new MemoryStream();
      formatter.Serialize(stream, graph);
      bytes = stream.ToArray();
    }
    double save = watch.Elapsed.TotalMilliseconds / iterations;
    watch.Restart();
    for (int i = 0; i < iterations; i++) formatter.Deserialize(new MemoryStream(bytes));
    double load = watch.Elapsed.TotalMilliseconds / iterations;
    Console.WriteLine("reference save: " + save.ToString("F3", CultureInfo.InvariantCulture) + " ms");
    Console.WriteLine("reference load: " + load.ToString("F3", CultureInfo.InvariantCulture) + " ms");
    Console.WriteLine("reference file size: " + bytes.Length + " bytes");
    return 0;
  }

  public static int Main(string[] args) {
    Thread.CurrentThread.CurrentCulture = CultureInfo.InvariantCulture;
    if (args.Length >= 2 && args[0] == "gen") { Generate(args[1]); return 0; }
    if (args.Length >= 2 && args[0] == "check") { var files = new string[args.Length - 1]; Array.Copy(args, 1, files, 0, files.Length); return Check(files); }
    if (args.Length >= 2 && args[0] == "bench")
      return Bench(args[1], args.Length > 2 ? int.Parse(args[2]) : 200);
    Console.Error.WriteLine("usage: FixtureGen gen DIR | check FILE... | bench FILE [N]");
    return 2;
  }
}
